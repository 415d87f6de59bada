/* Texts Tolvix shows, as GB2312 bytes (tolvix_text.c is compiled with that character set). */
#ifndef TOLVIX_TEXT_H
#define TOLVIX_TEXT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Messages that follow the read code in a log line. */
extern const char tolvix_msg_ok[];          /* read code 0 */
extern const char tolvix_msg_no_card[];     /* -99 */
extern const char tolvix_msg_port[];        /* -1 */
extern const char tolvix_msg_serial[];      /* -3 */
extern const char tolvix_msg_key[];         /* -4 */
extern const char tolvix_msg_read[];        /* -5 */
extern const char tolvix_msg_other[];       /* any other failure */
/* Between the result text and the card number of a log line. */
extern const char tolvix_card_no_label[];
/* printf format (asked, sent): the system injected fewer key events than asked. */
extern const char tolvix_keys_lost_format[];

#ifdef __cplusplus
}
#endif

#endif
