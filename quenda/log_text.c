/* Compiled to GB2312 (see CMakeLists.txt): keep C++ library headers out of this file. */
#include "log_text.h"

#include <stdio.h>

int quenda_duration_text(char* out, size_t size, int milliseconds) {
    return snprintf(out, size, "该交易占用时间%d毫秒!", milliseconds);
}

/* The templates, in the order of enum quenda_reason; the arguments are in log_text.h. */
// clang-format off
static const char* const kReasons[QR_COUNT_] = {
    [QR_STARTUP_LIBRARY] = "启动失败：无法加载 %s：%s",
    [QR_STARTUP_EXPORT] = "启动失败：%s 缺少导出函数 %s",
    [QR_STARTUP_OBJECT] = "启动失败：无法打开命名对象 %s：%s",
    [QR_STARTUP_SOCKETS] = "启动失败：无法启动套接字：%s",
    [QR_STARTUP_NEEDS] = "（%s 启动时须加载 %s，找过 %s：%s）",
    [QR_STARTUP_LOOKED] = "（找过：%s）",
    [QR_NOT_STARTED] = "库未能启动。%s",
    [QR_NO_RECORD] = "记录指针为空",
    [QR_CONFIG_READ] = "（设置文件 %s%s）",
    [QR_CONFIG_MISSING] = "（未找到设置文件 %s（%s），使用默认设置 %s:%d）",
    [QR_CONNECT] = "连接 %s:%d 失败（%d 次尝试，%u 毫秒）：%s",
    [QR_CONNECT_NO_TIME] = "连接 %s:%d 之前时限已到（%u 毫秒）",
    [QR_CONNECT_NOT_DOTTED] = "无法连接 %s:%d：Zennor.ini 中 [SEND] 的 IP 须为点分十进制的 IPv4 地址（如 192.168.0.10），主机名不作解析",
    [QR_PACK] = "无法打包交易码 %s 的请求（交易目录中没有该交易码）",
    [QR_SEND] = "发送请求失败（已发出 %d/%d 字节）：%s",
    [QR_UPLOAD_OPEN] = "无法打开上传照片 %s：%s",
    [QR_UPLOAD_BLOCK] = "上传照片 %s 第 %d 块发送失败（已发出 %d 字节）：%s",
    [QR_UPLOAD_SHORT] = "上传照片 %s 第 %d 块读取失败：文件短于声明的 %d 字节",
    [QR_UPLOAD_REWIND] = "上传照片 %s 第 %d 块之前无法回到文件开头：%s",
    [QR_UPLOAD_READ] = "上传照片 %s 第 %d 块读取失败：%s",
    [QR_ANSWER_TIMEOUT] = "等待应答超时（%u 毫秒，已收到 %d 字节）",
    [QR_ANSWER_CLOSED] = "应答不完整：对方在 %d 字节后关闭了连接",
    [QR_ANSWER_RECV] = "接收应答失败（已收到 %d 字节）：%s",
    [QR_ANSWER_HEAD_SUM] = "应答报文头校验和不符（该地址上应答的多半不是数据服务，而是另一个程序）",
    [QR_ANSWER_DATALEN] = "应答报文头的数据长度 %d 无效",
    [QR_ANSWER_BODY_SUM] = "应答报文体校验和不符（%d 字节；该地址上应答的多半不是数据服务，而是另一个程序）",
    [QR_ANSWER_STATIC_KEY] = "应答未通过静态密钥校验",
    [QR_ANSWER_SESSION_KEY] = "应答未通过会话密钥校验：交易结果不明，重发之前请先向服务查询",
    [QR_ANSWER_STATIC_FOR_SESSION] = "会话密钥请求收到静态密钥应答（交易码 %s）",
    [QR_ANSWER_UNPACK] = "交易 %s 的应答无法解包（UnRetPackProc 返回 %d，报文体 %d 字节）",
    [QR_ANSWER_UNPACK_SIZE] = "交易 %s 的应答无法解包：报文体 %d 字节，超出可解包的 %d 字节",
    [QR_ANSWER_OTHER_CODE] = "应答交易码 %s 与请求交易码 %s 不符：交易结果不明，重发之前请先向服务查询",
    [QR_DOWNLOAD] = "下载照片 %s 失败：%s",
    [QR_BLOCK_HEAD_SUM] = "第 %d 块块头校验和不符",
    [QR_BLOCK_COUNT] = "第 %d 块声明 %d 个数据字节",
    [QR_BLOCK_DATA_SUM] = "第 %d 块数据校验和不符",
    [QR_BLOCK_SHORT] = "第 %d 块不完整（收到 %d/%d 字节）：%s",
    [QR_BLOCK_TOO_MANY] = "超过 %d 块",
    [QR_PHOTO_LENGTH] = "声明长度 %d 超出上限 %d 字节",
    [QR_PHOTO_NAME] = "照片名称 %s 被拒绝：%s",
    [QR_PHOTO_CREATE] = "无法创建 %s：%s",
    [QR_PHOTO_WRITE] = "无法写入 %s：%s",
    [QR_SIGNON] = "签到失败：%s",
    [QR_SIGNON_REFUSED] = "签到被拒绝（Return %s）",
    [QR_SIGNON_CODE] = "签到应答的交易码为 %s",
    [QR_SIGNON_NO_KEY] = "签到应答 0000 但未给出会话密钥",
    [QR_SIGNON_KEY_CHECK] = "签到失败：签到应答未通过密钥校验（应答所用的密钥不是本机的），未得到会话密钥；若每次签到都如此，本终端的密钥材料与数据服务的不同：请比较两端的密钥指纹（reqtran --check）",
    [QR_FIRST_SIGNON] = "%s（这是本进程的首次签到：交易尚未发出）",
    [QR_RESIGNON] = "服务应答 4400 后重新签到失败（请求未执行）：%s",
    [QR_RESIGNON_KEY_CHECK] = "应答未通过会话密钥校验（本机发出请求所用的密钥已被另一次签到取代，服务打不开请求，请求未执行），其后重新签到失败：%s",
    [QR_NO_WORK_DATE] = "签到 %d 次后仍无工作日期",
    [QR_NO_JOURNAL] = "签到 %d 次后仍无流水号",
    [QR_JOURNAL_LOCK] = "无法取得流水号互斥体：%s",
    [QR_JOURNAL_HELD] = "流水号互斥体 %s 被另一进程占用，%u 毫秒内未能取得（持有它的进程可能已停住），流水号计数未动",
    [QR_OS_ERROR] = "系统错误 %ld：%s",
    [QR_PEER_CLOSED] = "对方关闭了连接",
    [QR_TIMED_OUT] = "时限已到（%u 毫秒）",
    [QR_CONFIG_UNREADABLE] = "（无法读取设置文件 %s：%s；使用默认设置 %s:%d）",
    [QR_CONFIG_FROM_WINDIR] = "按 $WINDIR 查找；设置了 $WINDIR 时不读 /etc/Zennor.ini",
    [QR_CONFIG_FROM_ETC] = "未设置 $WINDIR，故在 /etc 中查找",
    [QR_CONFIG_FROM_SYSTEM] = "Windows 文件夹",
    [QR_CONFIG_FIRST_PROBLEM] = "：%s",
    [QR_CONFIG_NEXT_PROBLEM] = "；%s",
    [QR_CONFIG_UTF8_BOM] = "文件以 UTF-8 字节顺序标记（EF BB BF）开头，Windows 读不到其第一行的节，请另存为 ANSI 文本",
    [QR_CONFIG_UTF16] = "文件为 UTF-16 文本，请另存为 ANSI 文本",
    [QR_CONFIG_NO_SEND] = "没有 [SEND] 节（或该节既无 IP 也无 PORT），使用默认的 %s:%d",
    [QR_CONFIG_BAD_PORT] = "[SEND] PORT=\"%s\" 不是 1 到 65535 的端口号（读作 %d）",
    [QR_CONFIG_PORT_READ_AS] = "[SEND] PORT=\"%s\" 不只是一个十进制数，读作 %d",
    [QR_CONFIG_EMPTY_IP] = "[SEND] IP 为空，无法连接数据服务",
    [QR_SIGNON_KEY_MATERIAL] = "签到应答未通过静态密钥校验：本终端的密钥材料与数据服务的不同（QUENDA_SEED、OZMIC_STATIC_DES_KEY 或 OZMIC_CHECK_TEXT）。请比较两端的密钥指纹：终端上运行 reqtran --check，数据服务一方看其构建打印的指纹（zennor-standin 启动时打印）",
    [QR_AT_SERVICE] = "数据服务 %s：%s",
    [QR_LOG_UNWRITABLE] = "（ReqErr.log 无法写入，本进程的日志行都不会写入，此提示只出现一次：%s：%s；交易本身不受影响）",
    [QR_KEY_LOST_LAST] = "服务对最后一次发送应答 4400（密钥不同步），请求未执行。进程的首笔交易不重发；其后的交易已重新签到并重发过一次。可再次发送；若一再出现，请核对本机与数据服务的密钥材料",
    [QR_KEY_CHECK_LAST] = "最后一次发送的应答所用的会话密钥不是本进程持有的（Return -144，密钥不同步）：只持有本终端最近一次签到密钥的服务打不开该请求，请求未执行。进程的首笔交易不重发；其后的交易已重新签到并重发过一次。可再次发送；若一再出现，多半是本终端的几个进程轮流签到，或本机与数据服务的密钥材料不同",
    [QR_NAME_EMPTY] = "名称为空",
    [QR_NAME_ABSOLUTE] = "名称须相对于照片文件夹，不得以 / 或 \\ 开头",
    [QR_NAME_COLON] = "名称中不得有冒号（盘符或 Windows 的备用数据流）",
    [QR_NAME_CLIMBS] = "名称中有 .. 之类的段，会离开照片文件夹",
    [QR_NAME_TRAILING] = "名称的某段以点或空格结尾，Windows 会把它当作另一个文件",
    [QR_NAME_DEVICE] = "名称的某段是 Windows 的设备名（CON、PRN、AUX、NUL、COM0-9、LPT0-9 等）",
    [QR_NAME_FORBIDDEN] = "名称中有 Windows 不允许的字符（< > : \" | ? * 或控制字符）",
    [QR_NAME_DESKTOP_INI] = "名称的某段是 desktop.ini，资源管理器会读取它",
    [QR_NAME_CLASS_ID] = "名称的某段以类标识符 .{...} 为扩展名，资源管理器会把它当作另一种对象",
    [QR_NAME_SHELL_EXTENSION] = "扩展名属于程序、脚本、快捷方式或磁盘映像等，打开或显示时会被执行，照片不用这种扩展名",
    [QR_NAME_TEMPORARY] = "名称的形式与下载所用的临时文件相同（<名称>.~<进程号>-<序号>）",
    [QR_NAME_FOLDER] = "名称以分隔符或 \\. 结尾，指的是文件夹本身，不是其中的文件",
    [QR_NAME_TOO_LONG] = "名称长于 40 个字节",
};
// clang-format on

/* Where a reason is being written: out of size bytes, n bytes formatted so far (also past
 * the end, to return the whole length as snprintf does). */
struct sink {
    char* out;
    size_t size;
    size_t n;
};

static void put_byte(struct sink* k, char c) {
    if (k->size > 0 && k->n < k->size - 1) k->out[k->n] = c;
    ++k->n;
}

static void put_text(struct sink* k, const char* s) {
    for (; *s != '\0'; ++s) put_byte(k, *s);
}

/* A text of the peer's (or the caller's) as a reason shows it: a byte below 0x20 or 0x7F
 * becomes \xHH, so a name cannot end the log line early or move a terminal's cursor. */
static void put_escaped(struct sink* k, const char* s, size_t max) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < max && s[i] != '\0'; ++i) {
        const unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F) {
            put_byte(k, '\\');
            put_byte(k, 'x');
            put_byte(k, hex[c >> 4]);
            put_byte(k, hex[c & 15]);
        } else {
            put_byte(k, (char)c);
        }
    }
}

static int finish(struct sink* k) {
    if (k->size > 0) k->out[k->n < k->size ? k->n : k->size - 1] = '\0';
    return k->n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)k->n;
}

/* The templates hold %s, %d, %u and %ld only (a test checks it); every %s is escaped. A
 * reason wrapped in another one is escaped already, and escaping it again changes nothing. */
static int format_escaped(char* out, size_t size, const char* template_text, va_list args) {
    struct sink k = {out, size, 0};
    char number[24];
    for (const char* p = template_text; *p != '\0'; ++p) {
        if (*p != '%') {
            put_byte(&k, *p);
            continue;
        }
        ++p;
        if (*p == 's') {
            const char* s = va_arg(args, const char*);
            put_escaped(&k, s != NULL ? s : "", (size_t)-1);
        } else if (*p == 'd') {
            snprintf(number, sizeof number, "%d", va_arg(args, int));
            put_text(&k, number);
        } else if (*p == 'u') {
            snprintf(number, sizeof number, "%u", va_arg(args, unsigned));
            put_text(&k, number);
        } else if (p[0] == 'l' && p[1] == 'd') {
            ++p;
            snprintf(number, sizeof number, "%ld", va_arg(args, long));
            put_text(&k, number);
        } else {
            put_byte(&k, '?');
            if (*p == '\0') break;
        }
    }
    return finish(&k);
}

const char* quenda_reason_template(enum quenda_reason id) {
    return (int)id < 0 || id >= QR_COUNT_ ? NULL : kReasons[id];
}

int quenda_reason_vformat(char* out, size_t size, enum quenda_reason id, va_list args) {
    const char* t = quenda_reason_template(id);
    if (t == NULL) return snprintf(out, size, "?");
    return format_escaped(out, size, t, args);
}

int quenda_escape_text(char* out, size_t size, const char* text) {
    struct sink k = {out, size, 0};
    put_escaped(&k, text, (size_t)-1);
    return finish(&k);
}

/* A format of its own for the two lines below, as the reasons are formatted. */
static int format_line(char* out, size_t size, const char* template_text, ...) {
    va_list args;
    va_start(args, template_text);
    const int n = format_escaped(out, size, template_text, args);
    va_end(args);
    return n;
}

int quenda_failure_text(char* out, size_t size, const char* code, int result, const char* reason) {
    char code4[5] = {0};
    for (int i = 0; i < 4 && code[i] != '\0'; ++i) code4[i] = code[i];
    return format_line(out, size, "交易 %s 失败（结果 %d）：%s", code4, result, reason);
}

int quenda_refused_text(char* out, size_t size, const char* reason) {
    return format_line(out, size, "Quenda.dll 拒绝加载：%s", reason);
}
