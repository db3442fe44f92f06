#include "in_pieces/text_to_binary_in_pieces.hpp"

#include "config/catalogue.hpp"
#include "config/settings_image.hpp"
#include "in_pieces/piece_reader.hpp"
#include "io/byte_source.hpp"
#include "io/processors.hpp"
#include "io/signal_mask.hpp"
#include "to_binary/partial_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace optswap {

namespace {

constexpr unsigned kMostWorkers = 32;
// The warnings all pieces waiting for their turn may keep, one byte each. A
// piece that warns more often than its share (possible only where a line
// runs on far past its piece's end) is converted again in order, straight
// onto the messages, so memory stays bounded whatever the file.
constexpr std::size_t kKeptWarningBytes = 16 * 1024 * 1024;
constexpr std::size_t kMostKeptWarnings = 512 * 1024;
// The room each slot gets for warnings before any worker starts: one
// warning for every 16 bytes of a piece. A worker's first allocation makes
// the C library set up memory of its own for the thread, mapping and
// unmapping pages, which holds up every thread of the process; with this
// room, workers allocate nothing for any usual file.
constexpr std::size_t kWarningsRoomAtStart = 64 * 1024;

// A piece's warnings, one byte each, until the main thread writes them out
// in file order.
class KeptWarnings final : public Warnings {
public:
    void add(Warning, std::uint8_t option_char) override {
        if (chars_.size() < most_)
            chars_.push_back(option_char);
        else
            overflowed_ = true;
    }
    void reserve(std::size_t count) { chars_.reserve(count); }
    void clear(std::size_t most) {
        chars_.clear();
        most_ = most;
        overflowed_ = false;
    }
    bool overflowed() const { return overflowed_; }
    void write(ByteSink& sink) const { write_kept_warnings(sink, chars_); }

private:
    std::vector<std::uint8_t> chars_;
    std::size_t most_ = 0;
    bool overflowed_ = false;
};

using SourceBuffer = std::span<std::uint8_t, ByteSource::kBufferSize>;

// Applies the options bytes delivers to image, from the carried values start.
CarriedState convert_piece(ByteReader& bytes, SourceBuffer buffer, SettingsImage& image,
                           Warnings& warnings, CarriedValues start) {
    ByteSource source(bytes, buffer);
    return apply_option_text(source, image, warnings, start);
}

// Lays the changes of a later piece over the image of the pieces before it,
// which gives the image of one run from the start. A piece starts from the
// initial image, and each option changes a field from its first byte on (a
// number, or a string and its terminator, whatever stood behind it), so the
// bytes a piece changed are a run from each field's start, which its image
// counts. Only two options depend on what came before: -D appends to the -D
// text, and -p- asks whether a -u came first. The piece guessed both (item
// 307 full, so its -D changes nothing; -u as the earlier pieces said), and
// its image is used only when the guesses it read were right.
void overlay(SettingsImage& image, const SettingsImage& later) {
    for (const ConfigItem& item : kItems) {
        if (!item.written)
            continue;
        const std::span<const std::uint8_t> changed = later.changed_bytes(item.identifier);
        std::copy(changed.begin(), changed.end(), image.field(item.identifier).begin());
        image.mark_changed(item.identifier, changed.size());
    }
}

// A piece converted by a worker from the initial image and a guessed state.
struct PieceResult {
    SettingsImage image;
    KeptWarnings warnings;
    CarriedValues guess;
    CarriedState facts;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool complete = false;  // read to its end with every message kept
};

bool guesses_hold(const PieceResult& piece, CarriedValues actual) {
    return (!piece.facts.read_start_u_option_seen() ||
            piece.guess.u_option_seen == actual.u_option_seen) &&
           (!piece.facts.read_start_d_text_length() ||
            piece.guess.d_text_length == actual.d_text_length);
}

CarriedValues values_after(const PieceResult& piece, CarriedValues before) {
    return {before.u_option_seen || piece.facts.u_option_in_run(),
            piece.facts.read_start_d_text_length() ? piece.facts.values().d_text_length
                                                   : before.d_text_length};
}

std::unique_ptr<std::uint8_t[]> uninitialised_buffer(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

// The pieces of one file and the hand-over of their results: workers take
// pieces in order and fill slots; the main thread applies the slots in
// order and frees them. A worker waits for a free slot, so memory stays
// bounded however large the file is.
class Pieces {
public:
    Pieces(int fd, std::uint64_t size, std::uint64_t piece_size, unsigned workers)
        : fd_(fd), piece_size_(std::max<std::uint64_t>(piece_size, 1)),
          count_(std::max<std::uint64_t>(1, (size + piece_size_ - 1) / piece_size_)),
          slots_(2 * workers) {
        for (Slot& slot : slots_)
            slot.result.warnings.reserve(kWarningsRoomAtStart);
    }

    std::uint64_t count() const { return count_; }
    // Piece i ends after the first line end at or after its boundary; the
    // last piece runs to the end of the file.
    std::uint64_t boundary(std::uint64_t i) const {
        return i + 1 == count_ ? kNoBoundary : (i + 1) * piece_size_ - 1;
    }

    // A worker's loop, in the buffer the main thread gave it: a worker
    // allocates nothing but the warnings of its pieces.
    void work(SourceBuffer source_buffer);
    const PieceResult& wait_for(std::uint64_t i);
    void release(std::uint64_t i, CarriedValues state);
    // Lets the workers take pieces: only once all have started, so that
    // none takes a processor from the thread starting the others.
    void start();
    void stop();

private:
    struct Slot {
        PieceResult result;
        bool ready = false;
    };

    bool claim(std::uint64_t& i);
    void convert(std::uint64_t i, PieceResult& result, SourceBuffer source_buffer);
    Slot& slot(std::uint64_t i) { return slots_[i % slots_.size()]; }

    const int fd_;
    const std::uint64_t piece_size_;
    const std::uint64_t count_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    std::atomic<bool> u_option_seen_guess_{true};  // until the first piece has told
    std::mutex mutex_;
    // One for each side, so that a finished piece wakes only the main
    // thread and a freed slot only one worker.
    std::condition_variable piece_done_;
    std::condition_variable claimable_;
    std::uint64_t next_ = 0;     // the next piece a worker takes
    std::uint64_t applied_ = 0;  // the pieces the main thread is done with
    std::vector<Slot> slots_;
};

bool Pieces::claim(std::uint64_t& i) {
    std::unique_lock lock(mutex_);
    claimable_.wait(lock, [&] {
        return stopping_ || (started_ && (next_ == count_ || next_ < applied_ + slots_.size()));
    });
    if (stopping_ || next_ == count_)
        return false;
    i = next_++;
    return true;
}

void Pieces::convert(std::uint64_t i, PieceResult& result, SourceBuffer source_buffer) {
    result.image = SettingsImage();
    // A power of two: a vector that grows by doubling reaches it exactly.
    result.warnings.clear(std::bit_floor(std::min(kMostKeptWarnings, kKeptWarningBytes / slots_.size())));
    result.complete = false;
    result.guess = i == 0 ? CarriedValues{}
                          : guess_for_later_part(u_option_seen_guess_.load());
    const auto begin =
        i == 0 ? 0 : offset_after_line_end(fd_, i * piece_size_ - 1, boundary(i), source_buffer);
    if (!begin)
        return;  // the main thread finds out whether it holds anything
    result.begin = *begin;
    PieceReader bytes(fd_, *begin, boundary(i), PieceReader::OnFailure::end_quietly,
                          &stopping_);
    result.facts = convert_piece(bytes, source_buffer, result.image, result.warnings, result.guess);
    result.end = bytes.offset();
    result.complete = !bytes.failed() && !result.warnings.overflowed();
}

void Pieces::work(SourceBuffer source_buffer) {
    std::uint64_t i = 0;
    while (claim(i)) {
        Slot& done = slot(i);
        try {
            convert(i, done.result, source_buffer);
        } catch (const std::bad_alloc&) {
            done.result.complete = false;  // the main thread converts it
        }
        {
            const std::lock_guard lock(mutex_);
            done.ready = true;
        }
        piece_done_.notify_one();
    }
}

const PieceResult& Pieces::wait_for(std::uint64_t i) {
    std::unique_lock lock(mutex_);
    piece_done_.wait(lock, [&] { return slot(i).ready; });
    return slot(i).result;
}

void Pieces::release(std::uint64_t i, CarriedValues state) {
    u_option_seen_guess_.store(state.u_option_seen);
    {
        const std::lock_guard lock(mutex_);
        slot(i).ready = false;
        applied_ = i + 1;
    }
    claimable_.notify_one();
}

void Pieces::start() {
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    claimable_.notify_all();
}

void Pieces::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    claimable_.notify_all();
}

// The worker threads; leaving the run, however it ends, stops and joins them.
class Workers {
public:
    // They start with every signal blocked, so signals reach the main
    // thread only, where the program handles them.
    Workers(Pieces& pieces, unsigned count) : pieces_(pieces) {
        [[maybe_unused]] const AllSignalsBlocked blocked;
        try {
            threads_.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                buffers_.push_back(uninitialised_buffer(ByteSource::kBufferSize));
                std::uint8_t* const buffer = buffers_.back().get();
                threads_.emplace_back([&pieces, buffer] { pieces.work(SourceBuffer(buffer, ByteSource::kBufferSize)); });
            }
        } catch (const std::exception&) {
            // No more threads or memory: those there are do the work.
        }
        pieces.start();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        pieces_.stop();
        for (std::thread& thread : threads_)
            thread.join();
    }
    bool any() const { return !threads_.empty(); }

private:
    Pieces& pieces_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // one for each thread, outliving it
    std::vector<std::thread> threads_;
};

unsigned worker_count(unsigned asked) {
    if (asked != 0)
        return asked;
    return std::clamp(usable_processors(), 1u, kMostWorkers);
}

}  // namespace

bool worth_converting_in_pieces(std::uint64_t size) {
    return size >= 4 * PieceLayout().piece_size && usable_processors() > 1;
}

void text_to_binary_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                              ByteSink& messages, PieceLayout layout) {
    SettingsImage image;
    CarriedValues state;
    std::uint64_t position = 0;  // where the pieces applied so far end
    std::array<std::uint8_t, ByteSource::kBufferSize> own_buffer;
    WarningLines warnings(messages);
    // Converts from position in this thread, onto the image and the
    // messages themselves: the way out of every guess that failed, and the
    // whole run where no worker can start.
    const auto convert_here = [&](std::uint64_t boundary) {
        PieceReader bytes(fd, position, boundary, PieceReader::OnFailure::report_error);
        state = convert_piece(bytes, own_buffer, image, warnings, state).values();
        position = bytes.offset();
    };

    const unsigned workers = worker_count(layout.workers);
    std::optional<Pieces> pieces;
    std::optional<Workers> threads;
    try {
        pieces.emplace(fd, size, layout.piece_size, workers);
        threads.emplace(*pieces, workers);
    } catch (const std::bad_alloc&) {
        pieces.reset();  // no memory for the pieces: one pass does it
    }
    if (!threads || !threads->any()) {
        convert_here(kNoBoundary);
        return write_settings_file(image, destination);
    }
    for (std::uint64_t i = 0; i < pieces->count(); ++i) {
        const PieceResult& piece = pieces->wait_for(i);
        if (piece.complete && piece.begin == position && guesses_hold(piece, state)) {
            overlay(image, piece.image);
            piece.warnings.write(messages);
            state = values_after(piece, state);
            position = piece.end;
        } else {
            convert_here(pieces->boundary(i));
        }
        pieces->release(i, state);
    }
    write_settings_file(image, destination);
}

}  // namespace optswap
