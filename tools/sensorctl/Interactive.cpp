// The interactive prompt: libedit's line editor, its history and completion.
#include "Interactive.h"

#include <editline/readline.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Controls.h"

namespace sensorctl {

namespace {

const char kPromptText[] = "sensorctl> ";
// Longest wait for a key before the stop flag is looked at again.
const int kStopPollMs = 100;
// The commands whose arguments are control names.
const char* const kNamedCommands[] = {"get", "set", "range"};

// The flags the editor's reads look at: a stop ends the input, an interrupt
// (Ctrl-C) cancels the line being typed.
const volatile sig_atomic_t* g_pStopRequested = nullptr;
volatile sig_atomic_t* g_pInterrupt = nullptr;
// Set when the line readline returns was cancelled.
bool g_bCancelled = false;
// Where a word to complete starts: after a blank, "=" (a value) or "," (the next pair).
char g_szWordBreaks[] = " \t\n=,";
// The history file's lines kept.
const int kHistoryLines = 1000;

// The candidates of the word being completed, and the next to hand out.
std::vector<std::string> g_vecCandidates;
size_t g_nNextCandidate = 0;

bool startsWithNoCase(const std::string& p_strText, const char* p_szPrefix) {
    const size_t n = strlen(p_szPrefix);
    if (p_strText.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower(static_cast<unsigned char>(p_strText[i])) != tolower(static_cast<unsigned char>(p_szPrefix[i])))
            return false;
    }
    return true;
}

// The editor's read of one character: a poll with a short timeout, so that a
// stop signal ends the wait even when it lands just before it began; -1 (the
// end of the input) on a stop, at the end of the input or on a read error.
int readKey(FILE*) {
    while (g_pStopRequested == nullptr || *g_pStopRequested == 0) {
        if (g_pInterrupt != nullptr && *g_pInterrupt != 0) {
            // Ctrl-C: the line typed so far goes, and the prompt asks again.
            *g_pInterrupt = 0;
            settleInterrupt();
            g_bCancelled = true;
            rl_replace_line("", 0);
            return '\r';
        }
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, kStopPollMs) <= 0) continue;  // timeout or a signal: look at the flag again
        unsigned char c = 0;
        // A Ctrl-C between the poll and the read makes the terminal flush the
        // keys the poll saw, and the read would then wait for the next key
        // whatever the flags say: the alarm ends such a wait (EINTR).
        alarm(1);
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        alarm(0);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
    return -1;
}

char* nextCandidate(const char*, int p_nState) {
    if (p_nState == 0) g_nNextCandidate = 0;
    if (g_nNextCandidate >= g_vecCandidates.size()) return nullptr;
    return strdup(g_vecCandidates[g_nNextCandidate++].c_str());
}

// Completes the first word from the command names (and, after help, the
// word after it), the later words of the commands that take control names
// from the names the tool knows, and after "set NAME=" the control's menu items.
char** complete(const char* p_szText, int p_nStart, int) {
    rl_attempted_completion_over = 1;  // never file names
    rl_completion_append_character = ' ';
    const std::string strBefore(rl_line_buffer, static_cast<size_t>(p_nStart));
    const size_t nFirst = strBefore.find_first_not_of(" \t");
    std::vector<std::string> vecPool;
    if (nFirst == std::string::npos) {
        vecPool = commandNames();
    } else {
        const std::string strCommand = strBefore.substr(nFirst, strBefore.find_first_of(" \t", nFirst) - nFirst);
        bool bNamed = false;
        for (const char* szCommand : kNamedCommands) bNamed |= strCommand == szCommand;
        if (strCommand == "help") {
            vecPool = commandNames();
        } else if (strCommand == "set" && !strBefore.empty() && strBefore.back() == '=') {
            // The value of "NAME=": the control's menu items.
            const size_t nName = strBefore.find_last_of(" \t,", strBefore.size() - 2);
            vecPool = controlNames().menuItems(strBefore.substr(nName + 1, strBefore.size() - nName - 2));
        } else if (!bNamed) {
            return nullptr;
        } else {
            vecPool = controlNames().names();
            if (strCommand == "set") {
                vecPool.push_back("--strict");
                vecPool.push_back("--force");
                rl_completion_append_character = '=';
            }
        }
    }
    g_vecCandidates.clear();
    for (const std::string& strName : vecPool) {
        if (startsWithNoCase(strName, p_szText)) g_vecCandidates.push_back(strName);
    }
    if (g_vecCandidates.empty()) return nullptr;
    if (g_vecCandidates.size() == 1 && g_vecCandidates[0].compare(0, 2, "--") == 0)
        rl_completion_append_character = ' ';
    return rl_completion_matches(p_szText, nextCandidate);
}

struct termios g_stSavedTerminal;
bool g_bTerminalSaved = false;
// The editor's own stream on the terminal: the console stream is no terminal to it.
FILE* g_pEditorOut = nullptr;

// The history file: ~/.sensorctl_history; "" without a home directory.
std::string historyFile() {
    const char* szHome = getenv("HOME");
    return szHome != nullptr && szHome[0] != '\0' ? std::string(szHome) + "/.sensorctl_history" : std::string();
}

// Keeps the terminal out of its line mode for the session, and puts it back
// at the end. The editor sets its own key mode only after it has written its
// prompt, and puts the line mode back after each line, so keys typed ahead,
// while a command runs or just after the prompt shows, would meet the line
// mode: echoed twice, and Ctrl-D turned into a zero byte that the editor
// reads as a key. Out of the line mode they wait for the editor unchanged;
// the editor keeps the line mode it saw last and never takes this one for it.
void leaveLineMode() {
    struct termios stMode;
    if (!g_bTerminalSaved || tcgetattr(STDIN_FILENO, &stMode) != 0 || (stMode.c_lflag & ICANON) == 0) return;
    stMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    stMode.c_cc[VMIN] = 1;
    stMode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &stMode);
}

}  // namespace

// The alarm only interrupts a read of the editor's (see readKey).
static void onAlarm(int) {}
static struct sigaction g_stSavedAlarm;

// The terminal sends the signal of a Ctrl-C first and then flushes its queues
// under its lock; a look at its mode takes that lock, so what is written after
// it (the fresh prompt, the result of the command cancelled) is never flushed.
void settleInterrupt() {
    struct termios stMode;
    tcgetattr(STDIN_FILENO, &stMode);
}

Prompt::Prompt(const volatile sig_atomic_t* p_pStopRequested, volatile sig_atomic_t* p_pInterrupt)
    : m_pStopRequested(p_pStopRequested), m_strHistoryFile(historyFile()) {
    g_pStopRequested = p_pStopRequested;
    g_pInterrupt = p_pInterrupt;
    g_bTerminalSaved = tcgetattr(STDIN_FILENO, &g_stSavedTerminal) == 0;
    struct sigaction stAlarm;
    memset(&stAlarm, 0, sizeof stAlarm);
    stAlarm.sa_handler = onAlarm;  // without SA_RESTART: the read returns
    sigemptyset(&stAlarm.sa_mask);
    sigaction(SIGALRM, &stAlarm, &g_stSavedAlarm);
    rl_readline_name = "sensorctl";
    rl_instream = stdin;
    fflush(stdout);
    const int nOut = dup(STDOUT_FILENO);
    g_pEditorOut = nOut >= 0 ? fdopen(nOut, "w") : nullptr;
    if (g_pEditorOut == nullptr && nOut >= 0) close(nOut);
    rl_outstream = g_pEditorOut != nullptr ? g_pEditorOut : stdout;
    rl_getc_function = readKey;
    rl_attempted_completion_function = complete;
    rl_completer_word_break_characters = g_szWordBreaks;
    using_history();
    stifle_history(kHistoryLines);
    // The sessions before this one: arrow up reaches their commands too.
    if (!m_strHistoryFile.empty()) read_history(m_strHistoryFile.c_str());
}

Prompt::~Prompt() {
    if (!m_strHistoryFile.empty()) write_history(m_strHistoryFile.c_str());
    if (g_bTerminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &g_stSavedTerminal);
    sigaction(SIGALRM, &g_stSavedAlarm, nullptr);
    if (g_pEditorOut != nullptr) fclose(g_pEditorOut);
    g_pEditorOut = nullptr;
    rl_outstream = nullptr;
    g_pStopRequested = nullptr;
    g_pInterrupt = nullptr;
    noteTerminalWrite(false);  // the last prompt: the closing line starts a line of its own
}

bool Prompt::next(std::string& p_strLine) {
    if (m_pStopRequested != nullptr && *m_pStopRequested != 0) return false;
    noteTerminalWrite(false);  // the prompt
    g_bCancelled = false;
    leaveLineMode();
    char* szLine = readline(kPromptText);
    if (szLine == nullptr) return false;
    leaveLineMode();
    noteTerminalWrite(true);  // the editor ended the line
    p_strLine = g_bCancelled ? std::string() : std::string(szLine);
    if (!p_strLine.empty()) add_history(szLine);
    free(szLine);
    return true;
}

}  // namespace sensorctl
