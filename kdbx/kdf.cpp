/*
 * Reads, checks, runs and writes key derivation settings. kdf_from_dictionary turns a file's items
 * into KdfParameters, make_kdf refuses values that are out of range, too large for memory or too
 * slow, and the Kdf it returns does the work in transform(). Argon2 work goes through argon2_raw,
 * which checks its arguments again and picks the library. The time check first uses a fixed,
 * pessimistic machine model and measures the real machine only if that model exceeds the limit;
 * the measurement is then shared by the whole process. For writing, fresh_kdf_parameters draws a
 * new seed and kdf_to_dictionary produces the items.
 */
#include "kdbx/kdf.h"

#include "kdbx/bytes.h"
#include "kdbx/header.h"

#include <argon2.h>
#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/pwdhash.h>
#include <botan/system_rng.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace kdbx {
namespace {

// The AES-KDF identifier that kdf_to_dictionary writes. KdfParameters does not record which of the
// two was read, so settings read under the alternative identifier are written back under this one.
constexpr UuidBytes kAesKdfUuid = {0xC9, 0xD9, 0xF3, 0x9A, 0x62, 0x8A, 0x44, 0x60,
                                   0xBF, 0x74, 0x0D, 0x08, 0xC1, 0x8A, 0x4F, 0xEA};
// The second AES-KDF identifier that some writers use for KDBX 4 files.
constexpr UuidBytes kAesKdfUuidAlt = {0x7C, 0x02, 0xBB, 0x82, 0x79, 0xA7, 0x4A, 0xC0,
                                      0x92, 0x7D, 0x11, 0x4A, 0x00, 0x64, 0x82, 0x38};
constexpr UuidBytes kArgon2dUuid = {0xEF, 0x63, 0x6D, 0xDF, 0x8C, 0x29, 0x44, 0x4B,
                                    0x91, 0xF7, 0xA9, 0xA4, 0x03, 0xE3, 0x0A, 0x0C};
constexpr UuidBytes kArgon2idUuid = {0x9E, 0x29, 0x8B, 0x19, 0x56, 0xDB, 0x47, 0x73,
                                     0xB2, 0x3D, 0xFC, 0x3E, 0xC6, 0xF0, 0xA1, 0xE6};

// Botan's Argon2 limits (from its parameter checks): at most 128 lanes and 8 GiB.
constexpr std::uint64_t kBotanMaxMemoryKiB = 8192ull * 1024;
constexpr std::uint32_t kBotanMaxLanes = 128;

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    // When the system cannot tell its memory size, 1 TiB is assumed, so that an unknown size does
    // not refuse ordinary settings.
    if (pages <= 0 || page <= 0) return std::uint64_t{1} << 40;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// Range checks shared by make_kdf and argon2_raw. Memory and iterations arrive as 64-bit values
// while libargon2 takes 32-bit ones; the upper limits here are what make the narrowing casts in
// argon2_ref lossless.
Result<void> check_argon2(std::uint32_t version, std::uint64_t memory, std::uint64_t iterations,
                          std::uint32_t parallelism, std::size_t salt_size) {
    if (version != 0x10 && version != 0x13)
        return fail(Errc::Damaged, fmt::format("KDF parameters: unsupported Argon2 version {:#x}", version));
    if (parallelism < ARGON2_MIN_LANES || parallelism > ARGON2_MAX_LANES)
        return fail(Errc::Damaged, fmt::format("KDF parameters: invalid Argon2 parallelism {}", parallelism));
    if (iterations < ARGON2_MIN_TIME || iterations > ARGON2_MAX_TIME)
        return fail(Errc::Damaged, fmt::format("KDF parameters: invalid Argon2 iterations {}", iterations));
    if (salt_size < ARGON2_MIN_SALT_LENGTH || salt_size > ARGON2_MAX_SALT_LENGTH)
        return fail(Errc::Damaged, fmt::format("KDF parameters: invalid Argon2 salt size {}", salt_size));
    const std::uint64_t kib = memory / 1024;
    // Argon2 needs at least 8 blocks of 1 KiB per lane. With 4 lanes that is 32 KiB: 32768 bytes
    // pass, while 32767 bytes round down to 31 KiB and are refused.
    if (kib < 8ull * parallelism)
        return fail(Errc::Damaged, fmt::format("KDF parameters: Argon2 memory {} bytes is too little", memory));
    if (kib > ARGON2_MAX_MEMORY || memory > physical_memory()) {
        auto e = fail(Errc::Resources, fmt::format("KDF parameters: Argon2 asks for {} MiB of memory, more than this "
                                                   "machine has", memory >> 20));
        // The seconds stay 0 because this refusal is about memory and no time has been estimated.
        e.error().kdf = KdfRefusal{KdfSetting::Argon2Memory, memory, 0};
        return e;
    }
    return {};
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of three runs of `run`, which answers its own time per unit of work.
template <class Run>
double fastest(Run run) {
    // Other load on the machine can only lengthen a run, so the shortest of the three is nearest
    // to the true cost and keeps the estimate on the low side.
    double best = run();
    for (int i = 0; i < 2; ++i) best = std::min(best, run());
    return best;
}

struct MachineSpeed {
    double aes_round = 0;     // seconds per AES-KDF round (both halves of the key)
    double argon2_block = 0;  // seconds per 1 KiB Argon2 block on one thread
    double thread_start = 0;  // seconds to start and join one thread
    unsigned cores = 1;
};

MachineSpeed measure_machine() {
    MachineSpeed m;
    // hardware_concurrency() may answer 0 when the count is unknown. At least 1 is needed because
    // argon2_pass_cost clamps to the range 1 to `cores` and divides by the result.
    m.cores = std::max(1u, std::thread::hardware_concurrency());
    m.aes_round = fastest([] {
        auto aes = Botan::BlockCipher::create_or_throw("AES-256");
        const std::uint8_t key[32] = {};
        aes->set_key(key, sizeof key);
        std::uint8_t block[32] = {};
        // Doubles the work until a run lasts 2 ms, long enough for the clock to resolve, or
        // reaches 2^24 rounds. At 100 ns a round, 4096 rounds take 0.4 ms, and the loop goes on
        // through 8192 and 16384 to 32768 rounds, which take 3.3 ms and end it.
        for (std::uint64_t rounds = 4096;; rounds *= 2) {
            const auto start = Clock::now();
            // The same two-block call as in AesKdf::transform, so one pass of this loop costs what
            // one round costs there.
            for (std::uint64_t i = 0; i < rounds; ++i) aes->encrypt_n(block, block, 2);
            const double took = seconds_since(start);
            if (took >= 0.002 || rounds >= (1u << 24)) return took / static_cast<double>(rounds);
        }
    });
    m.argon2_block = fastest([] {
        constexpr std::uint32_t kib = 1024;
        std::uint8_t out[32], pwd[32] = {}, salt[32] = {};
        const auto start = Clock::now();
        // One pass over 1024 blocks in one lane on one thread; dividing the time by `kib` gives
        // the seconds per block, with the fixed costs of a call spread over all of them.
        argon2_hash(1, kib, 1, pwd, sizeof pwd, salt, sizeof salt, out, sizeof out, nullptr, 0, Argon2_id,
                    ARGON2_VERSION_13);
        return seconds_since(start) / kib;
    });
    try {
        m.thread_start = fastest([] {
            constexpr int n = 16;
            const auto start = Clock::now();
            // Each thread is joined before the next starts, so the average is the full cost of a
            // start and a join, with no overlap between threads.
            for (int i = 0; i < n; ++i) std::thread([] {}).join();
            return seconds_since(start) / n;
        });
    } catch (const std::system_error&) {
        m.thread_start = 0;  // no threads to be had now: the estimate counts blocks only
    }
    return m;
}

const MachineSpeed& machine_speed() {
    // A local static is initialised on the first call, and other threads calling meanwhile wait
    // for it. The first settings that need a measurement pay for it, later ones reuse it.
    static const MachineSpeed speed = measure_machine();
    return speed;
}

// Far slower than any machine this runs on (a small board without AES instructions does a
// round in about 1.5 us): settings that pass on it pass everywhere, and the measurement, some
// 15 ms of every start, is made only for settings that come near the limit.
constexpr MachineSpeed kSlowMachine{.aes_round = 5e-6, .argon2_block = 50e-6, .thread_start = 5e-3, .cores = 1};

// Argon2 fills `memory` KiB blocks per pass, spread over min(lanes, cores) threads; with more
// than one thread libargon2 starts one per lane for each of a pass's four slices.
struct Argon2Cost {
    // Kept apart from `threads` so that check_kdf_time can tell whether the memory or the lanes
    // make a pass slow.
    double compute = 0;  // seconds of one pass spent on blocks
    double threads = 0;  // seconds of one pass spent starting threads
};

Argon2Cost argon2_pass_cost(const KdfSettings& s, const MachineSpeed& m) {
    // Lanes beyond the core count add no speed: 8 lanes on 4 cores are computed as 4 threads, 2
    // lanes on 4 cores as 2.
    const std::uint32_t threads = std::clamp<std::uint32_t>(s.parallelism, 1, m.cores);
    Argon2Cost c;
    // The division by 1024 turns bytes into blocks. 64 MiB are 65536 blocks; at 1 us each on 2
    // threads a pass takes about 33 ms.
    c.compute = static_cast<double>(s.memory / 1024) * m.argon2_block / threads;
    // Counts lanes, not `threads`, since each lane gets its own start in each slice: 8 lanes make
    // 32 starts per pass even on 4 cores.
    if (threads > 1) c.threads = 4.0 * s.parallelism * m.thread_start;
    return c;
}

// Works in double throughout, so huge round or iteration counts give a large time instead of
// wrapping round to a small one.
double seconds_on(const KdfSettings& s, const MachineSpeed& m) {
    if (s.kind == KdfKind::AesKdf) return static_cast<double>(s.rounds) * m.aes_round;
    const Argon2Cost pass = argon2_pass_cost(s, m);
    return static_cast<double>(s.iterations) * (pass.compute + pass.threads);
}

Result<void> check_kdf_time(const KdfSettings& s) {
    // Most of the saving is here: on the slow model an AES round costs 5 us, so up to about 120
    // million rounds fit in 600 s and return without measuring. Settings over the bound are not
    // refused yet; the measured estimate below decides.
    if (kdf_seconds_bound(s) <= static_cast<double>(kKdfTimeLimitSeconds)) return {};
    const double seconds = kdf_seconds_estimate(s);
    if (seconds <= static_cast<double>(kKdfTimeLimitSeconds)) return {};
    KdfRefusal r;
    // Converting a double too large for 64 bits is undefined behaviour, and 2^64 is about
    // 1.845e19. Anything from 1.8e19 up is therefore reported as the largest 64-bit value.
    r.seconds = seconds >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
    if (s.kind == KdfKind::AesKdf) {
        r.setting = KdfSetting::AesRounds;
        r.value = s.rounds;
    } else {
        // One pass already too slow: memory or lanes are at fault; otherwise the passes are.
        const Argon2Cost pass = argon2_pass_cost(s, machine_speed());
        // Decides which setting the caller is told about. If one pass takes 2 s and there are
        // 1000, the iterations are named. If one pass alone takes 700 s, fewer iterations could
        // not help, so the larger share is named: memory for the blocks, parallelism for the
        // thread starts. A tie goes to memory.
        if (pass.compute + pass.threads <= static_cast<double>(kKdfTimeLimitSeconds))
            r = {KdfSetting::Argon2Iterations, s.iterations, r.seconds};
        else if (pass.compute >= pass.threads)
            r = {KdfSetting::Argon2Memory, s.memory, r.seconds};
        else
            r = {KdfSetting::Argon2Parallelism, s.parallelism, r.seconds};
    }
    auto e = fail(Errc::KdfTooSlow, fmt::format("KDF parameters: deriving would take about {} s, more than {} s",
                                                r.seconds, kKdfTimeLimitSeconds));
    e.error().kdf = r;
    return e;
}

// The seed serves as the AES-256 key and the composite key as the data: it is encrypted over and
// over in place, then hashed. make_kdf has checked the seed size and the time before one is made.
class AesKdf final : public Kdf {
public:
    AesKdf(Bytes seed, std::uint64_t rounds) : seed_(std::move(seed)), rounds_(rounds) {}

    Result<SecureBytes> transform(std::span<const std::uint8_t> key) const override {
        // 32 bytes are exactly the two AES blocks that encrypt_n reads and writes below; a shorter
        // key would make it run past the end of `block`.
        if (key.size() != 32) return fail(Errc::WrongKey, "the composite key has a wrong size");
        try {
            auto aes = Botan::BlockCipher::create_or_throw("AES-256");
            aes->set_key(seed_.data(), seed_.size());
            SecureBytes block(key.begin(), key.end());
            // Both 16-byte halves go through the same ECB rounds; encrypting them as one pair
            // of blocks keeps the pipeline busy.
            for (std::uint64_t i = 0; i < rounds_; ++i) aes->encrypt_n(block.data(), block.data(), 2);
            return Botan::HashFunction::create_or_throw("SHA-256")->process(block);
        } catch (const std::bad_alloc&) {
            // This handler has to come before the one for std::exception, which bad_alloc derives
            // from; in the other order a lack of memory would be reported as a damaged file.
            return fail(Errc::NoMemory, "AES-KDF: not enough memory");
        } catch (const std::exception&) {
            return fail(Errc::Damaged, "AES-KDF: the transform failed");
        }
    }

private:
    Bytes seed_;
    std::uint64_t rounds_;
};

// Keeps its own copy of the parameters and changes nothing in transform(), so one object can
// derive repeatedly. Lanes, memory and the rest are checked again on each call, inside argon2_raw.
class Argon2Kdf final : public Kdf {
public:
    explicit Argon2Kdf(KdfParameters params) : p_(std::move(params)) {}

    Result<SecureBytes> transform(std::span<const std::uint8_t> key) const override {
        const auto& s = p_.settings;
        return argon2_raw(Argon2Impl::Auto, s.kind, s.version, key, p_.seed, s.memory, s.iterations, s.parallelism,
                          32, p_.secret, p_.associated);
    }

private:
    KdfParameters p_;
};

// Takes no version, secret or associated data, because it has no way to pass them on. argon2_raw
// has to rule those cases out first, or the result would silently be a different key.
Result<SecureBytes> argon2_botan(KdfKind kind, std::span<const std::uint8_t> password,
                                 std::span<const std::uint8_t> salt, std::uint64_t kib, std::uint64_t iterations,
                                 std::uint32_t parallelism, std::size_t out_len) {
    try {
        auto family = Botan::PasswordHashFamily::create_or_throw(kind == KdfKind::Argon2d ? "Argon2d" : "Argon2id");
        // For Argon2 the three numbers are, in this order, memory in KiB, iterations and lanes;
        // swapping them still compiles.
        auto hash = family->from_params(static_cast<std::size_t>(kib), static_cast<std::size_t>(iterations),
                                        parallelism);
        SecureBytes out(out_len);
        // The cast only suits Botan's character-based password parameter. The length is passed
        // along, so zero bytes within the key do not cut it short.
        hash->derive_key(out.data(), out.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                         salt.data(), salt.size());
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "Argon2: not enough memory");
    } catch (const std::exception&) {
        return fail(Errc::Damaged, "Argon2: the parameters were refused");
    }
}

// Runs libargon2 through its context interface, the one that takes a secret, associated data and a
// thread count separate from the lanes. Expects arguments that check_argon2 has accepted.
Result<SecureBytes> argon2_ref(KdfKind kind, std::uint32_t version, std::span<const std::uint8_t> password,
                               std::span<const std::uint8_t> salt, std::uint64_t kib, std::uint64_t iterations,
                               std::uint32_t parallelism, std::size_t out_len, std::span<const std::uint8_t> secret,
                               std::span<const std::uint8_t> associated) {
    // libargon2 takes non-const buffers; work on copies that are wiped afterwards.
    SecureBytes pwd(password.begin(), password.end());
    SecureBytes sec(secret.begin(), secret.end());
    Bytes slt(salt.begin(), salt.end());
    Bytes ad(associated.begin(), associated.end());
    SecureBytes out(out_len);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The braces zero the fields not set below, among them the allocation callbacks; null there
    // selects libargon2's own allocator.
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    // A null pointer is accepted by libargon2 together with length 0, so empty inputs are passed
    // that way. The salt needs no such case, as check_argon2 has enforced its minimum length.
    ctx.pwd = pwd.empty() ? nullptr : pwd.data();
    ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
    ctx.salt = slt.data();
    ctx.saltlen = static_cast<std::uint32_t>(slt.size());
    ctx.secret = sec.empty() ? nullptr : sec.data();
    ctx.secretlen = static_cast<std::uint32_t>(sec.size());
    ctx.ad = ad.empty() ? nullptr : ad.data();
    ctx.adlen = static_cast<std::uint32_t>(ad.size());
    ctx.t_cost = static_cast<std::uint32_t>(iterations);
    ctx.m_cost = static_cast<std::uint32_t>(kib);
    // Lanes are an input of the algorithm: changing them changes the derived key, unlike the
    // thread count set next. A file with 64 lanes on 8 cores keeps 64 here and runs on 8 threads.
    ctx.lanes = parallelism;
    // The result does not depend on the thread count; a file asking for thousands of lanes
    // must not make thousands of threads.
    ctx.threads = std::min<std::uint32_t>(parallelism, cores);
    ctx.version = version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, kind == KdfKind::Argon2d ? Argon2_d : Argon2_id);
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR) return fail(Errc::NoMemory, "Argon2: not enough memory");
    // Reported like a lack of memory because the machine, not the file, is at fault: the same file
    // may open once threads can be started again.
    if (rc == ARGON2_THREAD_FAIL) return fail(Errc::NoMemory, "Argon2: could not start its threads");
    if (rc != ARGON2_OK) return fail(Errc::Damaged, fmt::format("Argon2: {}", argon2_error_message(rc)));
    return out;
}

std::unexpected<Error> wrong_type(std::string_view key) {
    return fail(Errc::Damaged, fmt::format("KDF parameters: {} has the wrong type", key));
}

// Three outcomes for the caller to tell apart: an error if the item has another type, an empty
// optional if the key is absent, otherwise the value. T has to be a 32-bit or 64-bit unsigned
// type, since its size selects the item type expected; a 32-bit item is not widened for a 64-bit
// setting.
template <class T>
Result<std::optional<T>> get_uint(const std::vector<VariantItem>& items, std::string_view key) {
    const VariantItem* item = find_variant(items, key);
    if (!item) return std::optional<T>{};
    const std::uint8_t want = sizeof(T) == 4 ? variant::UInt32 : variant::UInt64;
    if (item->type != want) return wrong_type(key);
    return std::optional<T>{load_le<T>(item->value)};
}

// Same three outcomes as get_uint. An item that is present but empty gives an empty byte array,
// not an empty optional.
Result<std::optional<Bytes>> get_bytes(const std::vector<VariantItem>& items, std::string_view key) {
    const VariantItem* item = find_variant(items, key);
    if (!item) return std::optional<Bytes>{};
    if (item->type != variant::ByteArray) return wrong_type(key);
    return std::optional<Bytes>{item->value};
}

std::unexpected<Error> missing(std::string_view key) {
    return fail(Errc::Damaged, fmt::format("KDF parameters: {} is missing", key));
}

}  // namespace

Result<SecureBytes> argon2_raw(Argon2Impl impl, KdfKind kind, std::uint32_t version,
                               std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                               std::uint64_t memory_bytes, std::uint64_t iterations, std::uint32_t parallelism,
                               std::size_t out_len, std::span<const std::uint8_t> secret,
                               std::span<const std::uint8_t> associated) {
    // Without this, AesKdf would run as Argon2id, because the functions below test only for
    // Argon2d and take any other kind as id.
    if (kind == KdfKind::AesKdf) return fail(Errc::Damaged, "Argon2: not an Argon2 kind");
    if (auto ok = check_argon2(version, memory_bytes, iterations, parallelism, salt.size()); !ok)
        return std::unexpected(ok.error());
    const std::uint64_t kib = memory_bytes / 1024;
    // Auto and Libargon2 both end in argon2_ref; this matters only when Botan is named.
    const bool botan_can = version == 0x13 && secret.empty() && associated.empty() && kib <= kBotanMaxMemoryKiB &&
                           parallelism <= kBotanMaxLanes;
    // bench/kdf_bench.cpp, 64 MiB, 3 iterations, 2 lanes: libargon2's median was 137-173 ms
    // against Botan's 195-225 ms over three runs, so libargon2 runs unless Botan is named.
    const bool use_botan = impl == Argon2Impl::Botan;
    if (use_botan) {
        // Fails instead of turning to libargon2, so a caller who names Botan, as a benchmark or
        // comparison would, gets a result from Botan or none.
        if (!botan_can) return fail(Errc::Damaged, "Argon2: these parameters need libargon2");
        return argon2_botan(kind, password, salt, kib, iterations, parallelism, out_len);
    }
    return argon2_ref(kind, version, password, salt, kib, iterations, parallelism, out_len, secret, associated);
}

double kdf_seconds_estimate(const KdfSettings& s) { return seconds_on(s, machine_speed()); }

double kdf_seconds_bound(const KdfSettings& s) {
    if (s.kind == KdfKind::AesKdf) return seconds_on(s, kSlowMachine);
    // One core for the blocks, yet a thread started per lane as on a machine with many.
    const Argon2Cost one = argon2_pass_cost(s, kSlowMachine);
    // Added by hand because the slow model has one core, for which argon2_pass_cost counts no
    // thread starts. For 64 MiB and 2 lanes a pass is 65536 blocks at 50 us, 3.28 s, plus 8 starts
    // at 5 ms, 0.04 s; three iterations come to about 10 s, well within the limit.
    const double threads = s.parallelism > 1 ? 4.0 * s.parallelism * kSlowMachine.thread_start : 0.0;
    return static_cast<double>(s.iterations) * (one.compute + threads);
}

Result<std::unique_ptr<Kdf>> make_kdf(const KdfParameters& params) {
    const auto& s = params.settings;
    if (s.kind == KdfKind::AesKdf) {
        // Repeats the check in kdf_from_dictionary because KdfParameters can also be filled in
        // directly.
        if (params.seed.size() != 32)
            return fail(Errc::Damaged, fmt::format("KDF parameters: AES-KDF seed has size {}", params.seed.size()));
        if (auto ok = check_kdf_time(s); !ok) return std::unexpected(ok.error());
        return std::make_unique<AesKdf>(params.seed, s.rounds);
    }
    // Runs before the time check, so out-of-range settings are refused without a measurement, and
    // settings that are both too large and too slow are reported as too large.
    if (auto ok = check_argon2(s.version, s.memory, s.iterations, s.parallelism, params.seed.size()); !ok)
        return std::unexpected(ok.error());
    if (params.secret.size() > ARGON2_MAX_SECRET || params.associated.size() > ARGON2_MAX_AD_LENGTH)
        return fail(Errc::Damaged, "KDF parameters: Argon2 secret or associated data too long");
    if (auto ok = check_kdf_time(s); !ok) return std::unexpected(ok.error());
    return std::make_unique<Argon2Kdf>(params);
}

// Checks that the required items exist and have the right type. Ranges, memory and time are left
// to make_kdf, so the result here may still be refused there; the AES-KDF seed size is the one
// value checked in both.
Result<KdfParameters> kdf_from_dictionary(const std::vector<VariantItem>& items) {
    auto uuid = get_bytes(items, "$UUID");
    if (!uuid) return std::unexpected(uuid.error());
    if (!*uuid) return missing("$UUID");
    const Bytes& id = **uuid;
    // The size is tested first because std::equal takes its length from `id` alone and would read
    // past the 16 bytes of `u` if `id` were longer.
    auto is = [&id](const UuidBytes& u) { return id.size() == 16 && std::equal(id.begin(), id.end(), u.begin()); };

    KdfParameters p;
    if (is(kAesKdfUuid) || is(kAesKdfUuidAlt)) {
        p.settings.kind = KdfKind::AesKdf;
        auto rounds = get_uint<std::uint64_t>(items, "R");
        if (!rounds) return std::unexpected(rounds.error());
        if (!*rounds) return missing("R (rounds)");
        auto seed = get_bytes(items, "S");
        if (!seed) return std::unexpected(seed.error());
        if (!*seed) return missing("S (seed)");
        if ((*seed)->size() != 32)
            return fail(Errc::Damaged, fmt::format("KDF parameters: AES-KDF seed has size {}", (*seed)->size()));
        p.settings.rounds = **rounds;
        // One star opens the Result, the second the optional; both were tested above.
        p.seed = std::move(**seed);
        return p;
    }
    if (!is(kArgon2dUuid) && !is(kArgon2idUuid)) return fail(Errc::Damaged, "KDF parameters: unknown KDF");
    p.settings.kind = is(kArgon2dUuid) ? KdfKind::Argon2d : KdfKind::Argon2id;
    auto salt = get_bytes(items, "S");
    auto lanes = get_uint<std::uint32_t>(items, "P");
    auto memory = get_uint<std::uint64_t>(items, "M");
    auto iterations = get_uint<std::uint64_t>(items, "I");
    auto version = get_uint<std::uint32_t>(items, "V");
    auto secret = get_bytes(items, "K");
    auto associated = get_bytes(items, "A");
    // All items are fetched first and tested in groups by value type, since a loop needs one type.
    // Wrong types are thus reported before missing keys: with K of the wrong type and P absent,
    // the error names K.
    for (const auto* r : {&salt, &secret, &associated})
        if (!*r) return std::unexpected(r->error());
    for (const auto* r : {&lanes, &version})
        if (!*r) return std::unexpected(r->error());
    for (const auto* r : {&memory, &iterations})
        if (!*r) return std::unexpected(r->error());
    if (!*salt) return missing("S (salt)");
    if (!*lanes) return missing("P (parallelism)");
    if (!*memory) return missing("M (memory)");
    if (!*iterations) return missing("I (iterations)");
    if (!*version) return missing("V (version)");
    p.seed = std::move(**salt);
    p.settings.parallelism = **lanes;
    p.settings.memory = **memory;
    p.settings.iterations = **iterations;
    p.settings.version = **version;
    // K and A are optional. An absent item and an empty one both leave the field empty, and
    // kdf_to_dictionary then writes neither.
    if (*secret) p.secret = std::move(**secret);
    if (*associated) p.associated = std::move(**associated);
    return p;
}

// The inverse of kdf_from_dictionary, with the same keys and integer widths; a width changed on
// one side alone would make the reader refuse the item.
std::vector<VariantItem> kdf_to_dictionary(const KdfParameters& p) {
    std::vector<VariantItem> items;
    const auto& s = p.settings;
    if (s.kind == KdfKind::AesKdf) {
        items.push_back(variant_bytes("$UUID", kAesKdfUuid));
        items.push_back(variant_u64("R", s.rounds));
        items.push_back(variant_bytes("S", p.seed));
        return items;
    }
    items.push_back(variant_bytes("$UUID", s.kind == KdfKind::Argon2d ? kArgon2dUuid : kArgon2idUuid));
    items.push_back(variant_bytes("S", p.seed));
    items.push_back(variant_u32("P", s.parallelism));
    items.push_back(variant_u64("M", s.memory));
    items.push_back(variant_u64("I", s.iterations));
    items.push_back(variant_u32("V", s.version));
    if (!p.secret.empty()) items.push_back(variant_bytes("K", p.secret));
    if (!p.associated.empty()) items.push_back(variant_bytes("A", p.associated));
    return items;
}

KdfParameters fresh_kdf_parameters(const KdfSettings& settings) {
    KdfParameters p;
    p.settings = settings;
    // 32 bytes suit both kinds: AES-KDF requires exactly that size, and Argon2 accepts it as a
    // salt. The settings themselves are not checked here, and the secret and associated data stay
    // empty.
    p.seed.resize(32);
    Botan::system_rng().randomize(p.seed.data(), p.seed.size());
    return p;
}

}  // namespace kdbx
