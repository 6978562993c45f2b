#include "cli/link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bank/dumpmsg.h"
#include "cli/diff.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "files/bank_files.h"
#include "library/refs.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "text/quote.h"
#include "ui/menu.h"

namespace cli {

namespace {

// Time the instrument gets to take a dump into its memory before --verify
// asks for it back.
constexpr auto SETTLE = std::chrono::milliseconds(500);
// The last byte leaves the UART a character time after the driver wrote
// it; the cable gets it from the machine's clock, which may run late.
constexpr unsigned LAST_BYTE_WAIT_MS = 1000;

// The exchange's last message: commands tell it only when the step failed.
std::string g_message;

void keep_message(const char* text)
{
    g_message = text;
}

// Where the cable leads, as the user named it, for the messages, and as a
// backup's source.
std::string g_port_name;
std::string g_route;

pc::CableMakers g_makers;

// The machine on, the driver armed: false, with the reason told, when the
// settings don't allow it. The settings are the environment's, read here
// once: the card's settings found before any cable is opened.
// `error` is the one line that tells why not; `card` says it is the card's
// settings that were refused (a message of its own, as the menu gives it).
bool switch_link(std::string& error, bool& card, pc::TapCable::Observer tap)
{
    card = false;
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    pc::Settings settings{variable("ULTRASND"), variable("ORVEK_MIDI"), variable("ORVEK_MIDI_LOG"),
                          g_makers, std::move(tap)};
    if (!READULTRASND(settings.ultrasnd ? settings.ultrasnd->c_str() : nullptr, &BASE, &MIDI_IRQ)) {
        error = ULTRASNDREFUSED;
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        card = true;
        return false;
    }
    g_port_name = settings.orvek_midi && !settings.orvek_midi->empty() ? "ORVEK_MIDI=" + *settings.orvek_midi
                                                                         : "the built-in instrument";
    g_route = settings.orvek_midi && !settings.orvek_midi->empty() ? *settings.orvek_midi : "sim";
    std::string message;
    switch (pc::switch_on(settings, message)) {
    case pc::SwitchOn::on:
        break;
    case pc::SwitchOn::listed:
        error = "ORVEK_MIDI=list lists the MIDI ports and names no connection";
        return false;
    case pc::SwitchOn::refused:
        error = message;
        return false;
    }
    SETMSGSINK(keep_message);
    ARMMIDI();
    return true;
}

bool start_link()
{
    std::string error;
    bool card = false;
    if (switch_link(error, card, progress::count))
        return true;
    if (card)
        std::fputs(ULTRASNDREFUSED, stderr);
    else
        fail(error);
    return false;
}

void stop_link()
{
    progress::end();
    MIDISHUTDOWN();
}

// Asks the instrument for its memory: true with `image` filled on
// "Data received OK".
bool receive_image(program::Image& image, const std::string& what)
{
    progress::begin(what, pc::Direction::received);
    const int ok = RECEIVE_MEM(buf);
    progress::end();
    if (!ok) {
        fail(g_port_name + ": " + g_message);
        return false;
    }
    std::copy(buf, buf + IMAGESIZE, image.begin());
    return true;
}

} // namespace

void use_cable_makers(pc::CableMakers makers)
{
    g_makers = std::move(makers);
}

bool receive_bank(program::Image& image, const std::string& what, std::string& route)
{
    if (!start_link())
        return false;
    route = g_route;
    const bool got = receive_image(image, what);
    stop_link();
    return got;
}

bool open_link(pc::TapCable::Observer tap, std::string& error)
{
    bool card = false;
    return switch_link(error, card, std::move(tap));
}

std::string link_route()
{
    return g_route;
}

bool send_image(const program::Image& image, std::string& error)
{
    g_message.clear();
    PUT_MEM(image.data());
    if (XMITTIMEOUT) {
        error = g_port_name + ": " + g_message;
        return false;
    }
    const std::string lost = pc::hw::cable().lost();
    if (!lost.empty()) {
        error = g_port_name + ": " + lost;
        return false;
    }
    return true;
}

bool receive_into(program::Image& image, std::string& error)
{
    if (!RECEIVE_MEM(buf)) {
        error = g_port_name + ": " + g_message;
        return false;
    }
    std::copy(buf, buf + IMAGESIZE, image.begin());
    return true;
}

void close_link()
{
    MIDISHUTDOWN();
}

int receive(const std::string& file)
{
    // What can be known about the file is known before the instrument is
    // asked, so that a dump is never received for nowhere.
    std::string error;
    if (!files::can_write(file, error)) {
        fail(error);
        return 1;
    }
    program::Image image{};
    std::string route;
    if (!receive_bank(image, "receive", route))
        return 1;
    if (!files::write_bank(file, image, error)) {
        fail(error);
        return 1;
    }
    return 0;
}

int transmit(const std::string& file, bool verify, bool force)
{
    program::Image image{};
    std::string error;
    if (!library::read_bank_ref(file, image, error)) {
        fail(error);
        return 1;
    }
    const unsigned char sum = IMAGECHECKSUM(image.data());
    if (image[IMAGE_CHKSUM] != sum && !force) {
        char sums[64];
        std::snprintf(sums, sizeof sums, "(0x%02X, the bytes make 0x%02X)", image[IMAGE_CHKSUM], sum);
        fail(text::shown_name(file) + ": its checksum is wrong " + sums +
             ", not sent; orvek compose FIXED BROKEN mends it, --force sends it as it is");
        return 1;
    }
    if (!start_link())
        return 1;
    // Sent as the menu's Transmit sends the current bank, the image as it
    // is, but from this image: the menu's own store stays the menu's.
    g_message.clear();
    progress::begin("transmit", pc::Direction::sent);
    PUT_MEM(image.data());
    progress::end();
    if (XMITTIMEOUT) {
        stop_link();
        fail(g_port_name + ": " + g_message);
        return 1;
    }
    // Bytes the port did not take (a device gone meanwhile) fail the
    // transmit; the last ones reach the cable just after PUT_MEM returns.
    for (unsigned ms = 0; ms < LAST_BYTE_WAIT_MS && progress::carried(pc::Direction::sent) < DUMPSIZE; ms++)
        delay(1);
    const std::string lost = pc::hw::cable().lost();
    if (!lost.empty()) {
        stop_link();
        fail(g_port_name + ": " + lost);
        return 1;
    }
    if (!verify) {
        stop_link();
        return 0;
    }
    delay(static_cast<unsigned>(SETTLE.count()));
    program::Image back{};
    const bool got = receive_image(back, "verify");
    stop_link();
    if (!got)
        return 1;
    const std::vector<std::string> lines = differences(image, back);
    if (!lines.empty()) {
        fail("the instrument's memory differs from " + text::shown_name(file) + ": first at " + lines.front());
        return 1;
    }
    return 0;
}

} // namespace cli
