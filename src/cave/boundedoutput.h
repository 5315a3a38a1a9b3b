// What another program prints, kept within a bound however much it prints: its
// first and its last bytes, and how many were left out between them. A program
// printing one endless line costs a fixed amount of memory, and only a bounded
// part of it is ever quoted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quavin::cave {

class BoundedOutput {
public:
    // Keeps at most `keep` bytes from the start and `keep` from the end.
    explicit BoundedOutput(std::size_t keep) : keep_(keep) {}

    void append(std::string_view bytes) {
        total_ += bytes.size();
        const std::size_t toHead = std::min(bytes.size(), keep_ - head_.size());
        head_.append(bytes.substr(0, toHead));
        bytes.remove_prefix(toHead);
        if (bytes.empty()) return;
        if (bytes.size() >= keep_) {
            tail_.assign(bytes.substr(bytes.size() - keep_));
            return;
        }
        tail_.append(bytes);
        // Trimmed only when twice the bound: each byte is moved at most once.
        if (tail_.size() > 2 * keep_) tail_.erase(0, tail_.size() - keep_);
    }

    // Everything printed when it fits, else its head, a line saying how many
    // bytes were left out, and its tail.
    std::string text() const {
        const std::string_view tail = tail_.size() > keep_
                                          ? std::string_view(tail_).substr(tail_.size() - keep_)
                                          : std::string_view(tail_);
        const std::size_t left = total_ - head_.size() - tail.size();
        if (left == 0) return head_ + std::string(tail);
        return head_ + "\n[... " + std::to_string(left) + " bytes left out ...]\n" +
               std::string(tail);
    }

    std::size_t total() const { return total_; }
    bool whole() const { return total_ <= 2 * keep_; }

private:
    std::size_t keep_;
    std::size_t total_ = 0;
    std::string head_;
    std::string tail_;
};

// A line of another program quoted in a message: at most `limit` bytes, an
// ellipsis where it was cut.
inline std::string quotedLine(std::string_view line, std::size_t limit = 200) {
    if (line.size() <= limit) return std::string(line);
    // Not inside a character: UTF-8 continuation bytes are 10xxxxxx.
    while (limit > 0 && (static_cast<unsigned char>(line[limit]) & 0xC0) == 0x80) --limit;
    return std::string(line.substr(0, limit)) + "...";
}

}  // namespace quavin::cave
