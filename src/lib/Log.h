#pragma once

#include <exception>
#include <string>

namespace cu {

// The product's application-data folder with a trailing "/": the per-user data
// folder (created when missing) + ProductDir. Raises when there is no per-user
// data folder or it cannot be created.
std::string GetAppDataDir();

// LogDir := GetAppDataDir() + "ClientLog/", created with its parents. A folder
// that cannot be created is not an error here: later lines are then dropped.
void InitLogDir();

// The file the next line goes to: LogDir + "YulBoot.log", or
// "YulBoot_" + LogSuffix + ".log" when LogSuffix is set.
std::string LogFilePath();

// Appends "dd.mm.yyyy hh:mm:ss <text>" + CR LF to the log (UTF-8); with
// `rewrite` the file is first emptied. Never raises: a line that cannot be
// written is dropped, so it is safe on every error path.
void WriteLog(const std::string& text, bool rewrite = false) noexcept;

// WriteLog once the log has its folder: a line of the program's start,
// before InitLogDir, waits for it (a few at most). Never raises.
void WriteLogOnceReady(const std::string& text) noexcept;

// Logs "<class name>: <message>".
void LogException(const std::exception& e) noexcept;

// Class name of an exception as the log writes it.
std::string ExceptionClassName(const std::exception& e);

// A modal message box captioned with the application title; `flags` is
// MB_ICONINFORMATION or MB_ICONERROR. Returns the pressed button.
int ShowAppMessage(const std::string& text, int flags);

} // namespace cu
