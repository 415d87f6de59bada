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
const char tolvix_number_refused[] = "（卡号中有数字、字母和空格以外的字符，没有输入）";
const char tolvix_keys_lost_format[] =
    "按键未能全部送出：应送 %u 个按键事件，实际送出 %u 个，卡号可能没有输入到当前窗口";

const char tolvix_form_caption[] = "读取校园卡号码的伺服程序";
const char tolvix_font_name[] = "宋体";
const char tolvix_group_settings[] = "读卡设置";
/* DrawIntervalLabel cuts this at its first space and after its last, then paints the two parts on
   either side of the interval box. The gap must stay plain ASCII spaces: without one the whole
   text is drawn from the left, partly under the box. */
const char tolvix_label_interval[] = "读取等待      毫秒";
const char tolvix_label_port[] = "端口";
const char tolvix_button_save[] = "保存读卡设置";
const char tolvix_group_log[] = "读卡记录";
const char tolvix_button_test[] = "读卡测试";
const char tolvix_tray_hint[] = "数据应用服务器";
const char tolvix_menu_show[] = "显示窗体";
const char tolvix_menu_hide[] = "隐藏窗体";
const char tolvix_menu_exit[] = "关闭";

const char tolvix_save_confirm[] =
    "保存读卡设置成功！要使保存的读卡设置生效，需重新启动程序！确定要关闭程序吗？";
const char tolvix_save_caption[] = "提示：";
const char tolvix_error_caption[] = "Tolvix";
const char tolvix_save_failed[] = "保存读卡设置失败，设置没有改变。";
const char tolvix_save_partly_format[] =
    "保存读卡设置失败：设置“%s”已保存为新值，设置“%s”没有保存。请再保存一次。";
const char tolvix_not_whole_number_format[] =
    "设置“%s”的值“%s”不是整数，读卡没有启动。请改正设置，保存后重新启动程序。";
const char tolvix_not_text_format[] =
    "设置“%s”不是文本值，读卡没有启动。请改正设置，保存后重新启动程序。";
/* Both key settings share this wording, so the name put in for %s is what tells the 8-digit key
   from the 16-digit one. */
const char tolvix_bad_card_key_format[] =
    "读卡密钥设置“%s”无效（应为 8 位或 16 位数字），读卡没有启动。";
/* WinMain formats this into a 3072-byte buffer with snprintf, so a long folder list is cut at the
   end. */
const char tolvix_reader_missing_format[] =
    "程序无法启动：没有可用的读卡器库 %s（需有 ReadCardMsg 和 Reader_beep）。找过：%s";
