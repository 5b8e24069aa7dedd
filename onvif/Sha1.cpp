// SHA-1 and Base64 for the WS-Security UsernameToken digest.
#include "Sha1.h"

#include <cstdint>

namespace sensoronvif {

namespace {

uint32_t rotl(uint32_t p_nValue, int p_nBits) { return (p_nValue << p_nBits) | (p_nValue >> (32 - p_nBits)); }

void sha1Block(uint32_t (&p_aState)[5], const unsigned char* p_pBlock) {
    uint32_t w[80];
    for (size_t i = 0; i < 16; ++i) {
        const unsigned char* word = p_pBlock + 4 * i;
        w[i] = (static_cast<uint32_t>(word[0]) << 24) | (static_cast<uint32_t>(word[1]) << 16) |
               (static_cast<uint32_t>(word[2]) << 8) | static_cast<uint32_t>(word[3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = p_aState[0], b = p_aState[1], c = p_aState[2], d = p_aState[3], e = p_aState[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    p_aState[0] += a;
    p_aState[1] += b;
    p_aState[2] += c;
    p_aState[3] += d;
    p_aState[4] += e;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string sha1(const std::string& p_strData) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const unsigned char* data = reinterpret_cast<const unsigned char*>(p_strData.data());
    size_t size = p_strData.size();
    size_t whole = size - size % 64;
    for (size_t at = 0; at < whole; at += 64) sha1Block(state, data + at);
    // The tail, the 0x80 marker and the bit length, in one or two blocks.
    unsigned char tail[128] = {};
    size_t rest = size - whole;
    for (size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
    tail[rest] = 0x80;
    size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    sha1Block(state, tail);
    if (tailSize == 128) sha1Block(state, tail + 64);
    std::string digest(20, '\0');
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<char>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string base64Encode(const std::string& p_strData) {
    std::string out;
    out.reserve((p_strData.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < p_strData.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(p_strData[i]) << 16) |
                     (static_cast<unsigned char>(p_strData[i + 1]) << 8) | static_cast<unsigned char>(p_strData[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = p_strData.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(p_strData[i])) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(p_strData[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64Decode(const std::string& p_strText, std::string& p_strData) {
    std::string symbols;
    for (char c : p_strText)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') symbols += c;
    p_strData.clear();
    if (symbols.size() % 4 != 0) return false;
    for (size_t i = 0; i < symbols.size(); i += 4) {
        bool last = i + 4 == symbols.size();
        int pad = 0;
        if (last && symbols[i + 3] == '=') pad = symbols[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int j = 0; j < 4; ++j) {
            int d = j >= 4 - pad ? 0 : base64Value(symbols[i + j]);
            if (d < 0) return false;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        p_strData += static_cast<char>(v >> 16);
        if (pad < 2) p_strData += static_cast<char>(v >> 8);
        if (pad < 1) p_strData += static_cast<char>(v);
    }
    return true;
}

}  // namespace sensoronvif
