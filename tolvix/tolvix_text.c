/* Compiled with the GB2312 execution character set: these bytes reach the log as they are. */
#include "tolvix_text.h"

const char tolvix_msg_ok[] = "读卡成功";
const char tolvix_msg_no_card[] = "没有发现卡";
const char tolvix_msg_port[] = "连接串口错误";
const char tolvix_msg_serial[] = "无法读取卡的唯一序列号";
const char tolvix_msg_key[] = "装入密钥错误";
const char tolvix_msg_read[] = "读卡错误";
const char tolvix_msg_other[] = "其他读卡错误";
const char tolvix_card_no_label[] = " 。卡号： ";
const char tolvix_keys_lost_format[] =
    "按键未能全部送出：应送 %u 个按键事件，实际送出 %u 个，卡号可能没有输入到当前窗口";
