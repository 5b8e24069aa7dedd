// Platform string helpers.
#ifndef PLATFORM_STRINGHANDLER_H
#define PLATFORM_STRINGHANDLER_H

#include <sstream>
#include <string>
#include <vector>

class StringHandler {
public:
    // Appends the pieces of text between separators to pieces, in order.
    static void split(const std::string& text, std::vector<std::string>& pieces, const std::string& separator);

    // Reads one value by formatted stream extraction.
    template <typename T>
    static void str2type(const std::string& text, T& value) {
        std::stringstream stream(text, std::ios::in | std::ios::out);
        stream >> value;
    }
};

#endif
