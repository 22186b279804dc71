#pragma once
// The kernel's news of network interfaces over rtnetlink: an interface made,
// changed (flags, hardware address, name) or removed, an address added or
// removed. The socket is only read when news is there: nothing polls.
#include <cstdint>
#include <string>
#include <vector>

namespace vellox {

struct LinkNews {
    enum class Kind : std::uint8_t { Link, LinkRemoved, Address };
    Kind kind = Kind::Link;
    int index = 0;     // the interface's index
    std::string name;  // the interface's name (link news only)
};

class LinkWatch {
  public:
    LinkWatch() = default;
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    // Joins the link and address groups; false with `error` when the kernel refuses.
    bool Open(std::string& error);
    // Waits for news, or until `wake` (a descriptor, -1 for none) can be
    // read, and reads all the news that has come. False when the socket
    // failed; `overflowed` is set when the kernel had to throw news away (the
    // reader then looks at the interfaces afresh).
    bool Read(int wake, std::vector<LinkNews>& news, bool& overflowed);

  private:
    int fd_ = -1;
};

// Takes the news out of one datagram of rtnetlink messages.
void ParseLinkNews(const std::uint8_t* data, std::size_t size, std::vector<LinkNews>& news);

}  // namespace vellox
