// Manual pages against the --help of the tools: the entry heads of a page's
// section and the options a help text lists.
#ifndef TESTSUPPORT_MANUALPAGE_H
#define TESTSUPPORT_MANUALPAGE_H

#include <string>
#include <vector>

namespace testsupport {

// A roff line without font changes and escapes ("\fB\-\-root\fR" is "--root").
std::string plainRoff(std::string p_strText);
// The entry heads (".TP", then a line) of a section (".SH NAME") of a manual page, as plain text.
std::vector<std::string> manEntries(const std::string& p_strPage, const std::string& p_strSection);
// The first word of each entry head of the page's OPTIONS section.
std::vector<std::string> manOptions(const std::string& p_strPage);
// The first word of each option line ("  --name ...") after the "options:" line of a help text.
std::vector<std::string> helpOptions(const std::string& p_strHelp);

}  // namespace testsupport

#endif
