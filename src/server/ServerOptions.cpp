/*
 * Parses the command line into a TServerOptions. Settings files are expanded into switches first,
 * then one loop looks each name up in two tables: flags, which need no value, and valued switches,
 * whose setters convert, check and store the text. Number and Seconds do the strict numeric
 * conversion, ParseListen splits an address. After the loop come the checks that involve several
 * options, which depend on the mode: printing help or a hash and making a key need none, signing a
 * release has its own, and serving requires a release folder. Every bad input raises an exception
 * with a message for the user.
 */
#include "server/ServerOptions.h"

#include "platform/Exception.h"
#include "server/ServerConfigFile.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace cu {
namespace {

// Both bounds are inclusive. The switch name is only used in the error message.
template <typename T> T Number(const std::string& name, const std::string& text, T min, T max) {
    T value{};
    // from_chars takes no leading blanks and no plus sign, and accepts a minus only for signed
    // types. Empty text and values too large for T come back as an error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing the end pointer refuses trailing text: "64M" parses as 64 but stops before the
    // "M". A port of 70000 fails through the error code, as it does not fit 16 bits.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw Exception(name + ": not a number in range: " + text);
    return value;
}

// Whole or fractional seconds ("0.5"), at least a millisecond.
std::chrono::milliseconds Seconds(const std::string& name, const std::string& text) {
    // "1.5" splits into "1" and "5", the fraction is padded to "500", and the result is 1 * 1000 +
    // 500 = 1500 ms. Without a dot, npos makes the whole text the integer part and the fraction
    // becomes "000".
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Tested before the resize, which would otherwise cut further digits off in silence.
    if (frac.size() > 3)
        throw Exception(name + ": at most three decimals: " + text);
    // Zeros are added on the right, so "05" becomes "050" and means 50 ms, while "5" means 500.
    frac.resize(3, '0');
    // An empty integer part counts as zero, so ".5" is accepted. The limit of 86400 is one day and
    // applies to the whole seconds; the fraction can add up to 999 ms to it.
    const int64_t ms = Number<int64_t>(name, whole.empty() ? "0" : whole, 0, 86400) * 1000 +
                       Number<int64_t>(name, frac, 0, 999);
    // Both parts may be zero on their own, so "0" and "0.000" are only caught here.
    if (ms < 1)
        throw Exception(name + ": must be above zero: " + text);
    return std::chrono::milliseconds(ms);
}

// "HOST:PORT", "[V6]:PORT", ":PORT" or just "PORT"; the host defaults to the
// loopback address so that nothing is exposed by accident.
void ParseListen(TServerOptions& o, const std::string& text) {
    std::string host, port = text;
    // The last colon is the separator, because an IPv6 address has colons of its own: "[::1]:8080"
    // gives the host "[::1]" and the port "8080".
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The brackets only mark where the address ends; the stored host is the bare "::1".
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    // For "8080" and ":8080" the host is empty and the default in the options stays.
    if (!host.empty())
        o.ListenHost = host;
    // Port 0 is allowed and asks the system for a free port. An empty port, as in "localhost:",
    // fails as not a number.
    o.ListenPort = Number<uint16_t>("--listen", port, 0, 65535);
}

} // namespace

TServerOptions ParseServerOptions(const std::vector<std::string>& given) {
    // Expanding first puts the switches of a file into the same loop as typed ones, with the same
    // checks and messages. It also makes order the only rule of precedence: a setter that assigns
    // keeps the last value given.
    const std::vector<std::string> args = ExpandServerConfig(given);
    TServerOptions o;
    using Setter = std::function<void(const std::string&)>;
    // Switches that need a value. The setters write into the local options by reference, so they
    // are only good inside this function. Most assign, but --warn, --hint, --ignorable-error and
    // --previous append, so a repeated one adds to the earlier values, including those from a
    // settings file.
    const std::map<std::string, Setter> valued = {
        {"--listen", [&](const std::string& v) { ParseListen(o, v); }},
        {"--path", [&](const std::string& v) { o.Path = v; }},
        {"--release", [&](const std::string& v) { o.ReleaseDir = v; }},
        {"--resources", [&](const std::string& v) { o.ResourcesFile = v; }},
        {"--update-kind",
         [&](const std::string& v) { o.UpdateKind = Number<int>("--update-kind", v, 0, 1 << 30); }},
        {"--share-folder", [&](const std::string& v) { o.ShareFolder = v; }},
        {"--pathes-list", [&](const std::string& v) { o.PathesList = v; }},
        {"--update-server-ini", [&](const std::string& v) { o.UpdateServerIniFile = v; }},
        {"--users", [&](const std::string& v) { o.UsersFile = v; }},
        {"--session-secret", [&](const std::string& v) { o.SessionSecretFile = v; }},
        {"--session-hours",
         [&](const std::string& v) {
             // The lower bound of 1 rules out signed sessions that would expire as soon as they
             // are issued.
             o.SessionHours = Number<int>("--session-hours", v, 1, 1000);
         }},
        {"--tls-cert", [&](const std::string& v) { o.TlsCert = v; }},
        {"--tls-key", [&](const std::string& v) { o.TlsKey = v; }},
        {"--job-after-ms",
         [&](const std::string& v) {
             // Zero is meaningful here: every task except a login becomes a job at once. The
             // negative value with which the dispatcher runs tasks without jobs cannot be given
             // through this switch.
             o.JobAfterMs = Number<int>("--job-after-ms", v, 0, 1 << 30);
         }},
        {"--job-delay-ms",
         [&](const std::string& v) {
             o.JobDelayMs = Number<int>("--job-delay-ms", v, 0, 1 << 30);
         }},
        {"--warn", [&](const std::string& v) { o.Warnings.push_back(v); }},
        {"--hint", [&](const std::string& v) { o.Hints.push_back(v); }},
        {"--ignorable-error", [&](const std::string& v) { o.IgnorableErrors.push_back(v); }},
        {"--corrupt-file", [&](const std::string& v) { o.CorruptFile = v; }},
        {"--cut-first",
         [&](const std::string& v) { o.CutFirst = Number<int>("--cut-first", v, 0, 1 << 30); }},
        {"--busy-first",
         [&](const std::string& v) { o.BusyFirst = Number<int>("--busy-first", v, 0, 1 << 30); }},
        {"--body-limit",
         [&](const std::string& v) {
             // The cast comes before the shift because 1 << 40 would overflow an int. The value is
             // a plain number of bytes, without unit suffixes.
             o.BodyLimit = Number<size_t>("--body-limit", v, 1024, size_t(1) << 40);
         }},
        {"--max-part",
         [&](const std::string& v) {
             // The upper bound is 64 MiB, or 67108864 bytes.
             o.MaxPart = Number<size_t>("--max-part", v, 1, size_t(64) << 20);
         }},
        {"--max-batch",
         [&](const std::string& v) { o.MaxBatch = Number<size_t>("--max-batch", v, 1, 100000); }},
        {"--answer-limit",
         [&](const std::string& v) {
             o.AnswerLimit = Number<size_t>("--answer-limit", v, 1024, size_t(1) << 40);
         }},
        {"--answer-cache-mb",
         [&](const std::string& v) {
             // The switch counts in MiB and the field in bytes: 128 becomes 134217728. The bound
             // of 1 << 20 is applied before the shift, which limits the result to 2^40 bytes. Zero
             // stays zero and means that nothing is kept.
             o.AnswerCache = Number<size_t>("--answer-cache-mb", v, 0, 1 << 20) << 20;
         }},
        {"--compress-after",
         [&](const std::string& v) {
             o.CompressAfter = Number<unsigned>("--compress-after", v, 0, 1 << 20);
         }},
        {"--threads",
         [&](const std::string& v) { o.Threads = Number<int>("--threads", v, 1, 1024); }},
        {"--head-timeout",
         [&](const std::string& v) { o.Limits.HeadTimeout = Seconds("--head-timeout", v); }},
        {"--idle-timeout",
         [&](const std::string& v) { o.Limits.IdleTimeout = Seconds("--idle-timeout", v); }},
        {"--min-rate",
         [&](const std::string& v) {
             // At least one byte a second, so the check on slow clients cannot be turned off with
             // a zero.
             o.Limits.MinRate = Number<size_t>("--min-rate", v, 1, size_t(1) << 30);
         }},
        {"--per-address",
         [&](const std::string& v) {
             // Zero is accepted and means no cap, not that no connection is allowed.
             o.Limits.PerAddress = Number<size_t>("--per-address", v, 0, 1 << 20);
         }},
        {"--previous", [&](const std::string& v) { o.Delta.Previous.push_back(v); }},
        {"--delta-cache", [&](const std::string& v) { o.Delta.CacheDir = v; }},
        {"--delta-cache-mb",
         [&](const std::string& v) {
             // The widest value, 2^24 MiB, becomes 2^44 bytes, which needs the 64-bit type.
             o.Delta.CacheBytes = Number<uint64_t>("--delta-cache-mb", v, 1, 1 << 24) << 20;
         }},
        {"--delta-max-mb",
         [&](const std::string& v) {
             // The largest value, 4096 MiB, is 2^32 bytes, one more than 32 bits can hold, hence
             // the 64-bit type here as well.
             o.Delta.MaxFileBytes = Number<uint64_t>("--delta-max-mb", v, 1, 4096) << 20;
         }},
        {"--password-hash", [&](const std::string& v) { o.PasswordHashOf = v; }},
        {"--new-signing-key", [&](const std::string& v) { o.NewSigningKey = v; }},
        {"--sign-release", [&](const std::string& v) { o.SignRelease = v; }},
        {"--signing-key", [&](const std::string& v) { o.SigningKey = v; }},
        {"--sequence",
         [&](const std::string& v) {
             // Stopping at 2^62 leaves ample room for later releases to count upwards without
             // overflowing 64 bits.
             o.Sequence = Number<uint64_t>("--sequence", v, 1, uint64_t(1) << 62);
         }},
        {"--valid-days",
         [&](const std::string& v) { o.ValidDays = Number<int>("--valid-days", v, 1, 36500); }},
        {"--product", [&](const std::string& v) { o.Product = v; }},
        {"--next-key", [&](const std::string& v) { o.NextKey = v; }},
    };
    // Switches that work without a value. Each action moves its option away from the default, and
    // there is no action for the opposite direction.
    const std::map<std::string, std::function<void()>> flags = {
        {"--help", [&] { o.Help = true; }},
        {"-h", [&] { o.Help = true; }},
        {"--no-nobody", [&] { o.AllowNobody = false; }},
        {"--quiet", [&] { o.Quiet = true; }},
        {"--no-file-size", [&] { o.NoFileSize = true; }},
        {"--strict-offsets", [&] { o.StrictOffsets = true; }},
        {"--empty-last-part", [&] { o.EmptyLastPart = true; }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        // Tells "--path=", which gives an empty value, from "--path", whose value is the next
        // argument. The value string is empty in both cases.
        bool hasValue = false;
        // The split is at the first "=", so a value may contain more of them: "--users=/a=b" gives
        // "/a=b". Only names with two dashes are split, which leaves "-h" as it is.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            // The value must be copied out before the name is cut at the same position.
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // Flags are looked up first and take a value only in the "=" form: in "--quiet no" the
        // "no" is read as a separate argument and refused as an unknown switch. A value of "no" is
        // accepted but leaves the option as it was.
        if (const auto f = flags.find(name); f != flags.end()) {
            // A settings file writes a flag as "KEY=yes" or "KEY=no".
            if (!hasValue || value == "yes" || value == "true" || value == "1")
                f->second();
            else if (value != "no" && value != "false" && value != "0")
                throw Exception(name + ": expected yes or no, not " + value);
            continue;
        }
        const auto s = valued.find(name);
        // Stray words without dashes end up here too, as there are no positional arguments. The
        // message shows the argument in full, with any value attached to it.
        if (s == valued.end())
            throw Exception("unknown switch: " + args[i] + " (see --help)");
        if (!hasValue) {
            if (i + 1 >= args.size())
                throw Exception(name + " needs a value");
            // The next argument is taken as it is, even if it starts with dashes: "--warn --quiet"
            // stores "--quiet" as the warning text and does not silence the log.
            value = args[++i];
        }
        s->second(value);
    }
    // These modes do their work and exit without serving, so they must pass before the check for a
    // release folder. The password text is tested for being given and not for being empty.
    if (o.Help || o.PasswordHashOf || !o.NewSigningKey.empty())
        return o;
    // Signing is a mode of its own and needs no --release. An Ed25519 public key has 32 bytes,
    // which base64 writes as 44 characters ending in one "=", and that is the form required of
    // --next-key below. Only length and padding are checked, not the characters between.
    if (!o.SignRelease.empty()) {
        if (o.SigningKey.empty())
            throw Exception("--sign-release needs --signing-key FILE");
        // A line break inside the product name would spill into a second line of the manifest.
        if (o.Product.empty() || o.Product.find('\n') != std::string::npos)
            throw Exception("--product must be one line of text");
        // The manifest holds keys in this form only.
        if (!o.NextKey.empty() && (o.NextKey.size() != 44 || o.NextKey.back() != '='))
            throw Exception("--next-key: not a key as --new-signing-key prints it: " + o.NextKey);
        return o;
    }
    // From here on the options are for serving.
    if (o.ReleaseDir.empty())
        throw Exception("--release DIR is required (see --help)");
    // The comparison is true when exactly one of the two is given; both or neither is fine.
    if (o.TlsCert.empty() != o.TlsKey.empty())
        throw Exception("--tls-cert and --tls-key go together");
    // The default folder is only worked out when patches are wanted and no folder was named, so a
    // server without --previous starts even where neither variable is set.
    if (!o.Delta.Previous.empty() && o.Delta.CacheDir.empty()) {
        // getenv returns null for a variable that is not set, so each pointer is tested before it
        // is read.
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        // A relative XDG_CACHE_HOME is passed over in favour of HOME, as it would make the folder
        // depend on where the server was started.
        if (cache && *cache == '/')
            o.Delta.CacheDir = std::filesystem::path(cache) / "update-server/patches";
        else if (home && *home)
            o.Delta.CacheDir = std::filesystem::path(home) / ".cache/update-server/patches";
        else
            throw Exception(
                "--previous needs --delta-cache DIR (no home folder to keep patches in)");
    }
    // Apart from settings files, no path has been opened yet. A missing users file or release
    // folder shows up only when the options are put to use.
    return o;
}

// The help text is written by hand and not derived from the switch tables, so a new switch, bound
// or default has to be entered here as well.
std::string ServerUsage() {
    // A raw string keeps line breaks and quotes as typed. It ends at the first closing parenthesis
    // directly followed by a double quote, so that pair must not occur in the text.
    return R"(Usage: update-server --release DIR [options]

Publishes the client files of DIR to updaters over HTTP(S).

  --listen [HOST:]PORT     address to listen on (default 127.0.0.1:0; port 0
                           picks a free port). Once listening, the server
                           prints one line "URL=http://HOST:PORT/" on stdout.
  --path PATH              answer only POSTs to this path (default: any path)
  --release DIR            folder with the client's files (required)
  --resources FILE         resource description XML (default: the built-in one)
  --update-kind N          default update kind given to clients
  --share-folder TEXT      share folder given to clients
  --pathes-list TEXT       list of share folders given to clients (";" between)
  --update-server-ini FILE connection ini text given to clients
  --users FILE             users, one "LOGIN=ver3:MD5HEX" line each ("#" starts
                           a comment); see --password-hash
  --session-secret FILE    sign session ids with the secret in FILE (16 bytes
                           or more, not readable by others): every
                           instance given the same file and users accepts
                           the others' sessions, as behind a load balancer
  --session-hours N        lifetime of a signed session id (default 24); a
                           logout does not end it before
  --no-nobody              refuse the anonymous login "nobody" with an empty
                           password (allowed by default)
  --tls-cert FILE, --tls-key FILE
                           serve HTTPS with this PEM certificate and key
  --job-after-ms N         tasks still running after N ms answer with a job
                           notice and go on in the background (0: every task
                           except logins runs as a background job)
  --job-delay-ms N         hold each background job N ms before it runs (lets
                           clients' status polling and cancelling be exercised)
  --warn TEXT, --hint TEXT add a warning or hint to every task result
                           (repeatable)
  --ignorable-error TEXT   test aid: an update task without an ignore marker
                           ("ignore_exception") fails with an error the
                           client may let pass, one row per TEXT (repeatable)
  --corrupt-file NAME      test aid: flip the first byte of every part of the
                           release file NAME that get_file sends
  --cut-first N            test aid: close the connection of each of the
                           first N requests without an answer
  --busy-first N           test aid: answer the N requests after those 503
                           with "Retry-After: 1"
  --no-file-size           test aid: copy instructions do not announce the
                           file's size ("file_size"), nor the answer larger
                           parts ("max_part_size"), as a server that knows
                           nothing of them
  --strict-offsets         test aid: a get_file offset past the file's end is
                           answered with an error, not with an empty part
  --empty-last-part        test aid: a file that ends on a part boundary has
                           that part marked unfinished and one more part
                           without data marked finished
  --body-limit BYTES       largest request body, also after expansion
                           (default 67108864); larger ones get HTTP 413
  --max-part BYTES         cap on "max_size" of get_file (default 1048576); a
                           "max_size" below 1 or above 2147483647 is an error
  --max-batch N            most sub-tasks in one batch task (default 100)
  --answer-limit BYTES     largest answer of a batch task before compression
                           (default: the body limit); a batch growing beyond
                           it gets an error answer instead
  --answer-cache-mb N      memory for compressed answers kept for other
                           clients asking the same (default 128; 0: none)
  --compress-after N       a part of a file that compresses is sent
                           compressed once it has been asked for N times
                           before (default 1: the first client of a release
                           gets it plain, at the speed of the wire; later
                           ones get the part compressed once and kept);
                           parts that do not compress always go plain
  --threads N              connections served at once (default 64); more
                           wait for a thread, and while any waits, each
                           answer closes its connection so the next gets the
                           thread
  --head-timeout SECONDS   a request head must be complete this long after
                           the connection opens (default 10); also the grace
                           before --min-rate applies to bodies and answers
  --idle-timeout SECONDS   a kept-alive connection without a new request is
                           closed after this (default 10)
  --min-rate BYTES         slowest average rate of a request body or of taking
                           an answer, in bytes a second (default 1024)
  --per-address N          connections one client address may hold in
                           requests (idle kept-alive ones do not count); a
                           new one beyond it displaces that address's oldest
                           one that has not sent a request, or is answered
                           503 with a Retry-After (default 1024, a branch
                           office behind NAT; 0: no cap, as behind a reverse
                           proxy)
  --previous DIR           an earlier release (repeatable): clients that hold
                           a file of it get a patch to the current file
                           instead of the whole file, where one is ready;
                           patches are made in the background after start
  --delta-cache DIR        where patches are kept across restarts (default
                           $XDG_CACHE_HOME/update-server/patches)
  --delta-cache-mb N       room for kept patches (default 1024); the least
                           recently used go first
  --delta-max-mb N         larger files always travel whole (default 256)
  --quiet                  no request log lines
  --password-hash TEXT     print the users-file digest of TEXT and exit

Publishing signed releases (offline; the private key never needs to be on
the serving machine):
  --new-signing-key FILE   make an Ed25519 key pair, write the private key to
                           FILE (mode 0600; refused if FILE exists) and print
                           the public key as "ReleaseKey=<base64>"
  --sign-release DIR       write DIR/release.manifest (every file's path,
                           size, CRC-32 and SHA-256) and its Ed25519
                           signature DIR/release.manifest.sig, then exit;
                           needs --signing-key FILE
  --sequence N             the manifest's sequence number, which must rise
                           from release to release (default: one more than
                           the manifest it replaces)
  --valid-days D           days until the manifest expires (default 365)
  --product TEXT           product named in the manifest
  --next-key KEY           public key that will sign later releases, for a
                           key rotation
  --config FILE            read settings from FILE: one KEY=VALUE line each,
                           KEY a switch above without "--" ("release=DIR",
                           "no-nobody=yes"); "#" starts a comment line.
                           Switches after --config override the file.
  --help                   this text

Each request is logged as one line on stderr. SIGTERM or SIGINT stops the
server cleanly; SIGHUP reads the users file again (a file that cannot be
read leaves the previous users in place).
)";
}

} // namespace cu
