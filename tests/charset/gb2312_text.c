/* Compiled with the GB2312 execution character set, as every shown text is. */
const char cc_charset_sample[] = "读卡成功 没有发现卡 该交易占用时间%d毫秒! 。卡号： ";
