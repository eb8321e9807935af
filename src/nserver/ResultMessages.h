#pragma once

#include "lib/XMLNode.h"

#include <string>

namespace cu {

// Takes the warnings and hints out of a result document (every result of a
// batch answer), each text once; `doc` is the document node of the cleaned
// answer (empty for an empty answer).
void ExtractResultMessages(const std::string& xml, std::string& warnings, std::string& hints,
                           TXMLNode& doc);
void ShowWarningsAndHints(const std::string& warnings, const std::string& hints);
void ShowResultMessages(const std::string& xml, TXMLNode& doc);
// The answer without its warnings and hints, after showing them.
std::string ProcessResultText(const std::string& text);
// Runs the XML text of a task document on DefaultServer, waiting.
std::string ExecTaskText(const std::string& text);

} // namespace cu
