#include "pc/cable/ports/alsa_sequencer.h"

#include "pc/cable/ports/library_log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pc::ports {

namespace {

// alsa-lib's sequencer client, opened non-blocking: no write can hold up
// the UART's thread, and input() waits in poll() where wake() reaches it.
class AlsaSequencer final : public Sequencer {
public:
    AlsaSequencer(snd_seq_t* seq, int wake_fd) : seq_(seq), wake_fd_(wake_fd) {}
    ~AlsaSequencer() override
    {
        snd_seq_close(seq_);
        close(wake_fd_);
    }
    AlsaSequencer(const AlsaSequencer&) = delete;
    AlsaSequencer& operator=(const AlsaSequencer&) = delete;

    int client() override { return snd_seq_client_id(seq_); }

    int ports(std::vector<SeqPort>& into) override
    {
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int number = snd_seq_client_info_get_client(client);
            snd_seq_port_info_set_client(port, number);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0)
                into.push_back({number, snd_seq_port_info_get_port(port), snd_seq_client_info_get_name(client),
                                snd_seq_port_info_get_name(port), snd_seq_port_info_get_capability(port),
                                snd_seq_port_info_get_type(port)});
        }
        return 0;
    }

    int make_queue() override { return snd_seq_alloc_queue(seq_); }

    int start_queue(int queue) override
    {
        const int err = snd_seq_start_queue(seq_, queue, nullptr);
        return err < 0 ? err : snd_seq_drain_output(seq_);
    }

    int queue_time(int queue, std::chrono::nanoseconds& now) override
    {
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        const int err = snd_seq_get_queue_status(seq_, queue, status);
        if (err < 0)
            return err;
        const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(status);
        now = std::chrono::seconds(t->tv_sec) + std::chrono::nanoseconds(t->tv_nsec);
        return 0;
    }

    int make_port(const char* name, unsigned capability, unsigned type, int stamp_queue) override
    {
        snd_seq_port_info_t* info;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_name(info, name);
        snd_seq_port_info_set_capability(info, capability);
        snd_seq_port_info_set_type(info, type);
        snd_seq_port_info_set_midi_channels(info, 16);
        if (stamp_queue >= 0) {
            snd_seq_port_info_set_timestamping(info, 1);
            snd_seq_port_info_set_timestamp_real(info, 1);
            snd_seq_port_info_set_timestamp_queue(info, stamp_queue);
        }
        const int err = snd_seq_create_port(seq_, info);
        return err < 0 ? err : snd_seq_port_info_get_port(info);
    }

    int connect_from(int own_port, int client, int port) override
    {
        return snd_seq_connect_from(seq_, own_port, client, port);
    }
    int connect_to(int own_port, int client, int port) override
    {
        return snd_seq_connect_to(seq_, own_port, client, port);
    }

    int output(const snd_seq_event_t& event) override
    {
        return snd_seq_event_output(seq_, const_cast<snd_seq_event_t*>(&event));
    }
    int drain() override { return snd_seq_drain_output(seq_); }
    void drop_output() override { snd_seq_drop_output(seq_); }

    int input(snd_seq_event_t*& event, std::chrono::milliseconds timeout) override
    {
        int err = snd_seq_event_input(seq_, &event);
        if (err != -EAGAIN)
            return err < 0 ? err : 1;
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(std::size_t(count) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
        fds[std::size_t(count)] = {wake_fd_, POLLIN, 0};
        if (poll(fds.data(), fds.size(), int(timeout.count())) < 0)
            return errno == EINTR ? 0 : -errno;
        if (fds[std::size_t(count)].revents & POLLIN) {
            uint64_t posts;
            (void)!read(wake_fd_, &posts, sizeof posts);
            return 0;
        }
        err = snd_seq_event_input(seq_, &event);
        if (err == -EAGAIN)
            return 0;
        return err < 0 ? err : 1;
    }

    void wake() override
    {
        const uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }

private:
    snd_seq_t* seq_;
    int wake_fd_;
};

} // namespace

std::unique_ptr<Sequencer> open_sequencer(std::string_view name, std::string& detail)
{
    quiet_midi_libraries();
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        detail = snd_strerror(err);
        return nullptr;
    }
    err = snd_seq_set_client_name(seq, std::string(name).c_str());
    const int wake_fd = err < 0 ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        detail = err < 0 ? snd_strerror(err) : snd_strerror(-errno);
        snd_seq_close(seq);
        return nullptr;
    }
    return std::make_unique<AlsaSequencer>(seq, wake_fd);
}

} // namespace pc::ports
