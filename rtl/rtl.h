// The run-time library: the few services the program's layers share and that carry its own
// messages. Whole numbers typed by the user come in through StrToInt, numbers go out through
// IntToStr; line files (user lists, word lists) are read a piece at a time, bounded, through
// the one decoder ReadLines (the byte-order mark, UTF-16, UTF-8 or ISO-8859-1, line breaks, NUL
// bytes), user lists through ReadUserListFile (the window) and ReadUserList (the command line,
// from pipes too), and password lists are written through a
// PasswordListWriter, which replaces the target only once every row is on disk (or, where a
// rename cannot keep what the user had, rewrites it in place once every row is made).
// Password hashes for account imports come from libxcrypt through a PasswordHasher.
// All text is UTF-8 (utf8.h); a line file that is neither UTF-8 nor UTF-16 is read as ISO-8859-1.
// Every failure is an rtl::Error whose text is the message the user sees.
#pragma once

#include "rtl/errors.h"
#include "rtl/line_files.h"
#include "rtl/list_file_writer.h"
#include "rtl/numbers.h"
#include "rtl/password_hash.h"
#include "rtl/process_hardening.h"
#include "rtl/status_line.h"
#include "rtl/user_list_reader.h"
#include "rtl/utf8.h"
