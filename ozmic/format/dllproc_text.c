/* Lines written to standard output, compiled to GB2312. */
const char OzmicUnpackNoEndText[] = "ZIP 通讯包没有结尾符号........!!\n";
const char OzmicUnRetPackNoEndText[] = "UNZIP 通讯包没有结尾符号........!!\n";
