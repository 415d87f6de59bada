/* Compiled to GB2312, as the library's own texts are. */
#include "reason_words.h"

/* Holds fragments of Chinese text as byte strings for tests to search for, reached from C++
   through the header's extern "C". A search is for raw bytes, so the encoding this file is
   compiled to decides whether it matches. */
const char* const kWordConnect = "连接";
const char* const kWordTimedOut = "超时";
const char* const kWordPeerClosed = "关闭了连接";
const char* const kWordHeadSum = "报文头校验和";
const char* const kWordBodySum = "报文体校验和";
const char* const kWordDataLen = "数据长度";
const char* const kWordSessionKey = "会话密钥校验";
const char* const kWordOtherCode = "与请求交易码";
const char* const kWordPack = "无法打包";
const char* const kWordUploadOpen = "无法打开上传照片";
const char* const kWordDownload = "下载照片";
const char* const kWordBlockSum = "数据校验和";
const char* const kWordSignOnFailed = "签到失败";
const char* const kWordRefused = "签到被拒绝";
const char* const kWordNoKey = "未给出会话密钥";
/* Contains kWordSignOnFailed whole, so a search for that word also matches a text with this one. */
const char* const kWordResignOn = "重新签到失败";
const char* const kWordStartup = "启动失败";
const char* const kWordIniRead = "（设置文件";
const char* const kWordIniMissing = "未找到设置文件";
const char* const kWordCallFailed = "失败（结果";
const char* const kWordNameRefused = "被拒绝";
const char* const kWordOverBound = "超出上限";
const char* const kWordDeadline = "时限已到";
