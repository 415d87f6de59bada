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
/* After the number of a new card that is not typed: it holds a character other than a
 * digit, a letter or a blank. */
extern const char tolvix_number_refused[];
/* printf format (asked, sent): the system injected fewer key events than asked. */
extern const char tolvix_keys_lost_format[];

/* The window, its controls and the tray (shown through MultiByteToWideChar(936, ...)). */
extern const char tolvix_form_caption[];
extern const char tolvix_font_name[];
extern const char tolvix_group_settings[];
extern const char tolvix_label_interval[];
extern const char tolvix_label_port[];
extern const char tolvix_button_save[];
extern const char tolvix_group_log[];
extern const char tolvix_button_test[];
extern const char tolvix_tray_hint[];
extern const char tolvix_menu_show[];
extern const char tolvix_menu_hide[];
extern const char tolvix_menu_exit[];

/* Boxes. */
extern const char tolvix_save_confirm[];
extern const char tolvix_save_caption[];
extern const char tolvix_error_caption[];
extern const char tolvix_save_failed[];
/* printf format (stored setting name, setting name not stored). */
extern const char tolvix_save_partly_format[];
/* printf formats: (setting name, text); (setting name); (setting name). */
extern const char tolvix_not_whole_number_format[];
extern const char tolvix_not_text_format[];
extern const char tolvix_bad_card_key_format[];
/* printf format (library file, or its name when none was found; the folders looked in): no
 * usable reader library. */
extern const char tolvix_reader_missing_format[];

#ifdef __cplusplus
}
#endif

#endif
