/*
 * Opens a non-blocking client on the system's ALSA sequencer and passes the interface's calls on
 * to alsa-lib through the table of functions loaded from it. Outgoing events collect in alsa-lib's
 * output buffer until they are drained; incoming ones are read straight away where some are
 * waiting, and through poll() where none are. An eventfd polled beside the sequencer's own
 * descriptors lets another thread end that wait. open_sequencer() makes both the client handle and
 * the eventfd, then hands them to the object, whose destructor closes them.
 */
#include "pc/cable/ports/alsa_sequencer.h"

#include "pc/cable/ports/alsa_library.h"
#include "pc/cable/ports/library_log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pc::ports {

namespace {

template <typename T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// One of alsa-lib's records, zeroed, of the size that the loaded alsa-lib
// gives; null when there is no memory for it.
template <typename T>
Owned<T> record(int (*make)(T**), void (*free)(T*))
{
    T* made = nullptr;
    if (make(&made) < 0)
        made = nullptr;
    // A null pointer is fine here: unique_ptr does not call its deleter for one.
    return Owned<T>(made, free);
}

// alsa-lib's sequencer client, opened non-blocking: no write can hold up
// the UART's thread, and input() waits in poll() where wake() reaches it.
class AlsaSequencer final : public Sequencer {
public:
    // Takes ownership of `seq` and `wake_fd`; `alsa` is only referred to and must outlive the
    // object.
    AlsaSequencer(const AlsaLibrary& alsa, snd_seq_t* seq, int wake_fd) : alsa_(alsa), seq_(seq), wake_fd_(wake_fd) {}
    ~AlsaSequencer() override
    {
        alsa_.seq_close(seq_);
        close(wake_fd_);
    }
    AlsaSequencer(const AlsaSequencer&) = delete;
    AlsaSequencer& operator=(const AlsaSequencer&) = delete;

    int client() override { return alsa_.seq_client_id(seq_); }

    // Appends to `into` without clearing it. One client record and one port record are reused for
    // the whole walk, so the names are copied into strings before the next query overwrites them.
    int ports(std::vector<SeqPort>& into) override
    {
        const auto client = record(alsa_.seq_client_info_malloc, alsa_.seq_client_info_free);
        const auto port = record(alsa_.seq_port_info_malloc, alsa_.seq_port_info_free);
        if (!client || !port)
            return -ENOMEM;
        // The query looks for the next number above the one in the record, so -1 makes client 0
        // the first candidate. A negative result ends the walk.
        alsa_.seq_client_info_set_client(client.get(), -1);
        while (alsa_.seq_query_next_client(seq_, client.get()) >= 0) {
            const int number = alsa_.seq_client_info_get_client(client.get());
            alsa_.seq_port_info_set_client(port.get(), number);
            // Back to -1 for each client, or the search would go on from the previous client's
            // last port number and miss lower ones.
            alsa_.seq_port_info_set_port(port.get(), -1);
            while (alsa_.seq_query_next_port(seq_, port.get()) >= 0)
                into.push_back({number, alsa_.seq_port_info_get_port(port.get()),
                                alsa_.seq_client_info_get_name(client.get()), alsa_.seq_port_info_get_name(port.get()),
                                alsa_.seq_port_info_get_capability(port.get()),
                                alsa_.seq_port_info_get_type(port.get())});
        }
        return 0;
    }

    int make_queue() override { return alsa_.seq_alloc_queue(seq_); }

    int start_queue(int queue) override
    {
        // This only places a start event in the output buffer; the queue does not run until the
        // drain below delivers it, along with whatever else was buffered.
        const int err = alsa_.seq_control_queue(seq_, queue, SND_SEQ_EVENT_START, 0, nullptr);
        return err < 0 ? err : alsa_.seq_drain_output(seq_);
    }

    int queue_time(int queue, std::chrono::nanoseconds& now) override
    {
        const auto status = record(alsa_.seq_queue_status_malloc, alsa_.seq_queue_status_free);
        if (!status)
            return -ENOMEM;
        const int err = alsa_.seq_get_queue_status(seq_, queue, status.get());
        if (err < 0)
            return err;
        const snd_seq_real_time_t* t = alsa_.seq_queue_status_get_real_time(status.get());
        // `t` points into the status record, so it is converted before that is freed: 2 s and
        // 500000000 ns give 2500000000 ns.
        now = std::chrono::seconds(t->tv_sec) + std::chrono::nanoseconds(t->tv_nsec);
        return 0;
    }

    int make_port(const char* name, unsigned capability, unsigned type, int stamp_queue) override
    {
        const auto info = record(alsa_.seq_port_info_malloc, alsa_.seq_port_info_free);
        if (!info)
            return -ENOMEM;
        alsa_.seq_port_info_set_name(info.get(), name);
        alsa_.seq_port_info_set_capability(info.get(), capability);
        alsa_.seq_port_info_set_type(info.get(), type);
        alsa_.seq_port_info_set_midi_channels(info.get(), 16);
        // A negative `stamp_queue` leaves the port without timestamping.
        if (stamp_queue >= 0) {
            alsa_.seq_port_info_set_timestamping(info.get(), 1);
            alsa_.seq_port_info_set_timestamp_real(info.get(), 1);
            alsa_.seq_port_info_set_timestamp_queue(info.get(), stamp_queue);
        }
        const int err = alsa_.seq_create_port(seq_, info.get());
        // Creating the port writes the number it was given back into the record.
        return err < 0 ? err : alsa_.seq_port_info_get_port(info.get());
    }

    int connect_from(int own_port, int client, int port) override
    {
        return alsa_.seq_connect_from(seq_, own_port, client, port);
    }
    int connect_to(int own_port, int client, int port) override
    {
        return alsa_.seq_connect_to(seq_, own_port, client, port);
    }

    int output(const snd_seq_event_t& event) override
    {
        // alsa-lib's signature takes a non-const pointer, though the call just copies the event
        // into the buffer.
        return alsa_.seq_event_output(seq_, const_cast<snd_seq_event_t*>(&event));
    }
    int drain() override { return alsa_.seq_drain_output(seq_); }
    void drop_output() override { alsa_.seq_drop_output(seq_); }

    int input(snd_seq_event_t*& event, std::chrono::milliseconds timeout) override
    {
        // Tried before any poll(): events that alsa-lib has already read into its own buffer no
        // longer show on the descriptors, and waiting there would leave them lying. Success may be
        // any value from 0 up, so it is turned into 1.
        int err = alsa_.seq_event_input(seq_, &event);
        if (err != -EAGAIN)
            return err < 0 ? err : 1;
        const int count = alsa_.seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(std::size_t(count) + 1);
        alsa_.seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
        // The last slot, after alsa-lib's `count` descriptors, is the eventfd.
        fds[std::size_t(count)] = {wake_fd_, POLLIN, 0};
        // A signal counts as a timeout: the caller gets 0 and may call again.
        if (poll(fds.data(), fds.size(), int(timeout.count())) < 0)
            return errno == EINTR ? 0 : -errno;
        if (fds[std::size_t(count)].revents & POLLIN) {
            // Reading sets the eventfd's counter to zero, so several wake() calls before this end
            // one wait together. An event that came at the same moment stays queued for the next
            // call.
            uint64_t posts;
            (void)!read(wake_fd_, &posts, sizeof posts);
            return 0;
        }
        err = alsa_.seq_event_input(seq_, &event);
        if (err == -EAGAIN)
            return 0;
        return err < 0 ? err : 1;
    }

    void wake() override
    {
        // An eventfd takes 8-byte writes and adds them to its counter. A wake() sent before
        // input() reaches poll() is therefore kept, and ends that poll() at once.
        const uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }

private:
    const AlsaLibrary& alsa_;
    snd_seq_t* seq_;
    int wake_fd_;
};

} // namespace

std::unique_ptr<Sequencer> open_sequencer(std::string_view name, std::string& detail)
{
    const AlsaLibrary* alsa = alsa_library(detail);
    if (!alsa)
        return nullptr;
    quiet_midi_libraries();
    snd_seq_t* seq = nullptr;
    int err = alsa->seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        detail = alsa->strerror(err);
        return nullptr;
    }
    // The copy supplies the terminating zero that a string_view need not have.
    err = alsa->seq_set_client_name(seq, std::string(name).c_str());
    // Skipped when naming failed, so that one check below covers both failures and `err` tells
    // them apart.
    const int wake_fd = err < 0 ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // errno is read before seq_close(), which may change it.
        detail = err < 0 ? alsa->strerror(err) : alsa->strerror(-errno);
        alsa->seq_close(seq);
        return nullptr;
    }
    return std::make_unique<AlsaSequencer>(*alsa, seq, wake_fd);
}

} // namespace pc::ports
