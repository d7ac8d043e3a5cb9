// Token readers on an open text file, for the model script reader, and the
// byte-swapping file reads and writes.
//
// Blanks are space, tab, carriage return and vertical tab. A line feed is not
// a blank to the token reader: it ends a token and is left in the file for
// the caller, so the reader can tell the end of a line. Numbers are read as
// the C library's scanners read them in the C locale (the longest leading
// part that reads as a number) into their 32-bit width; a number out of the
// width's range is a failed conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Buffer sizes of the readers below, terminating zero included.
constexpr int32_t kZtTokenBytes = 256;       // zt_token_read_int and _real
constexpr int32_t kZtScanStringBytes = 100;  // a "%s" item of zt_stream_scan
constexpr int32_t kZtFileWordChars = 256;    // zt_file_read_word: out holds this + 1
constexpr int32_t kZtFileNumberChars = 250;  // words of zt_file_read_int and _real

// Reads one token into buffer (at most size - 1 characters are stored, the
// rest of the token is read and dropped; the buffer is always terminated).
// A token is a word ending before white space or the end of the file, or a
// string in double quotes, in which a backslash makes the next character
// literal; a quoted string also ends at a carriage return, a line feed or the
// end of the file. Returns 1 when the buffer holds at least one character,
// else -1 at the end of the file and 0 otherwise (an empty quoted string, or
// a line feed met before any token, which stays unread). A null file or
// buffer or a size below 1 is error 1 and answers -1.
int32_t zt_stream_read_token(FILE* file, char* buffer, int32_t size);

// Reads the items of `format`, each '%' and a letter: d or D an int32 (int32_t*),
// f or F a real (float*), s or S a token of at most 99 characters (a char*
// buffer of kZtScanStringBytes). Stops at the first item that fails (a "%s"
// item fails only when the token reader answers 0; the end of the file
// counts as read) and returns the number of items read. An item that is not
// '%' and one of those letters is error 104.
int32_t zt_stream_scan(FILE* file, const char* format, ...);

// One token that does not begin with '#', converted as an int32 or a float.
// 1 when it converted (out written), else 0 (out untouched).
int32_t zt_token_read_int(FILE* file, int32_t* out);
int32_t zt_token_read_real(FILE* file, float* out);

// The C scanner's "%<n>s": passes over white space, line feeds included, and
// reads at most n characters up to the next white space into buffer (n + 1
// bytes), leaving the rest in the file. Returns 1, 0 when n is below 1, or
// EOF when the file ends before a word.
int32_t zt_file_scan_word(FILE* file, int32_t n, char* buffer);

// Comment-skipping word readers: a word beginning with '#' drops the rest of
// its line (at most 255 further characters) and the next word is taken.
// zt_file_read_int converts the first other word; zt_file_read_real passes
// over words that do not convert and takes the first that does;
// zt_file_read_word copies the word into buffer (kZtFileWordChars + 1
// bytes). Each returns 1 on success and 0 when the file ends first (or, for
// the integer, when the word does not convert).
int32_t zt_file_read_int(FILE* file, int32_t* out);
int32_t zt_file_read_real(FILE* file, float* out);
int32_t zt_file_read_word(FILE* file, char* buffer);

// Reverses the bytes of each element in place: element size 2 or 4 (n / size
// elements; a remainder is left alone), nothing for size 1. Any other size is
// error 105. Returns 1 or 0.
int32_t zt_swap_elements(void* buffer, size_t n, int32_t element_size);
// Reads n bytes and swaps their elements; returns the bytes read (nothing
// read: error 10).
size_t zt_file_read_swapped(FILE* file, void* buffer, size_t n, int32_t element_size);
// Swaps, writes and swaps back, so the caller's data end as they began;
// returns the bytes written (nothing written: error 12). An unknown element
// size (error 105) reads or writes nothing.
size_t zt_file_write_swapped(FILE* file, void* buffer, size_t n, int32_t element_size);
