// Stand-in of a camera SDK's string helpers (boundary stage).
#ifndef SDK_STANDIN_STRINGHANDLER_H
#define SDK_STANDIN_STRINGHANDLER_H

#include <sstream>
#include <string>
#include <vector>

class StringHandler {
public:
    static void split(const std::string& text, std::vector<std::string>& pieces, const std::string& separator);

    template <typename T>
    static void str2type(const std::string& text, T& value) {
        std::istringstream stream(text);
        stream >> value;
    }
};

#endif
