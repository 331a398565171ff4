// A large document read in two parts at once reads as it does in one: wherever it is split,
// and, when a guess about the split turns out wrong, by being read again.
#include "kdbx/frame.h"
#include "kdbx/key.h"
#include "kdbx/reader.h"
#include "kdbx/xml.h"
#include "kdbx/xml_split.h"
#include "test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace kdbx {
namespace {

const std::vector<std::uint8_t> kInnerKey(64, 0x5A);

std::unique_ptr<InnerStream> chacha(std::uint64_t at = 0) {
    auto s = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
    s->seek(at);
    return s;
}

std::string text_of(const SecureBytes& b) { return {b.begin(), b.end()}; }

Uuid id(std::uint32_t n) {
    Uuid u;
    for (std::size_t i = 0; i < 4; ++i) u.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    u.bytes[15] = 1;
    return u;
}

// Groups three deep, with fields, entries of several forms, history and unknown elements.
Database sample(int groups, int entries) {
    Database db;
    db.meta.generator = "test";
    db.root.uuid = id(1);
    db.root.name = "Root";
    std::uint32_t n = 10;
    const auto fill = [&](Group& g, int depth) {
        for (int e = 0; e < entries; ++e) {
            Entry& entry = g.entries.emplace_back();
            entry.uuid = id(++n);
            entry.set("Title", fmt::format("Entry {} <&> \"{}\"", n, depth), false);
            entry.set("Password", std::string(n % 37, static_cast<char>('a' + n % 26)), true);
            entry.set("Notes", "line\r\nnext & last", n % 3 == 0);
            entry.custom_data.push_back({"k", SecureString(fmt::format("v{}", n)), std::nullopt});
            if (n % 4 == 0) entry.unknown_xml = {"<Future a=\"1&amp;2\">x<Inner/></Future>"};
            if (n % 5 == 0) {
                Entry old = entry;
                old.set("Password", "older", true);
                entry.history.push_back(old);
            }
        }
    };
    fill(db.root, 0);
    for (int a = 0; a < groups; ++a) {
        Group& g = db.root.groups.emplace_back();
        g.uuid = id(++n);
        g.name = fmt::format("Group {}", a);
        g.notes = "notes &amp;";
        fill(g, 1);
        for (int b = 0; b < 2; ++b) {
            Group& sub = g.groups.emplace_back();
            sub.uuid = id(++n);
            sub.name = fmt::format("Sub {}.{}", a, b);
            fill(sub, 2);
            if (b == 1) fill(sub.groups.emplace_back(), 3);
        }
    }
    db.deleted_objects = {{id(9), {}}};
    return db;
}

std::string document(const Database& db) {
    auto out = write_xml(db, *chacha());
    EXPECT_TRUE(out);
    return out ? text_of(*out) : std::string{};
}

struct TwoParts {
    Result<Database> db;
    bool read_again = false;
    std::size_t helper_reached = 0;  // how far the helper asked for the document
};

// Reads `xml` as an arriving document, `step` bytes at a time, looking for a split from
// `from`. What either thread says it is done with is overwritten at once, so that reading it
// again shows.
TwoParts read_in_two(std::string_view xml, std::size_t from, std::size_t step) {
    SecureBytes buffer(xml.begin(), xml.end());
    const auto arrive = [&](std::size_t have) { return std::min(buffer.size(), have + step); };
    const auto spoil = [&](std::size_t a, std::size_t b) { std::fill(buffer.begin() + a, buffer.begin() + b, '#'); };
    std::atomic<std::size_t> reached{0};
    TwoParts out{Database{}};
    XmlReadOptions options;
    options.more = arrive;
    options.done_with = spoil;
    XmlReadAhead& ahead = options.ahead.emplace();
    ahead.size = buffer.size();
    ahead.from = from;
    ahead.more = [&](std::size_t have) {
        const std::size_t n = arrive(have);
        std::size_t seen = reached.load();
        while (n > seen && !reached.compare_exchange_weak(seen, n)) {
        }
        return n;
    };
    ahead.done_with = spoil;
    ahead.stream_at = [](std::uint64_t at) { return chacha(at); };
    ahead.read_again = &out.read_again;
    auto stream = chacha();
    auto r = read_xml_in_place(std::span(buffer.data(), std::min(step, buffer.size())), *stream, options, *out.db);
    if (!r) out.db = std::unexpected(r.error());
    out.helper_reached = reached;
    return out;
}

Database read_in_one(std::string_view xml) {
    Database db;
    auto r = read_xml(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()), *chacha(), {}, db);
    EXPECT_TRUE(r) << r.error().detail;
    return db;
}

std::vector<std::size_t> split_tags(std::string_view xml) {
    std::vector<std::size_t> out;
    // All but the root group's, and those too near the end to be worth a second part.
    for (std::size_t at = xml.find(kSplitTag, xml.find(kSplitTag) + 1); at < xml.size() / 8 * 7;
         at = xml.find(kSplitTag, at + 1))
        out.push_back(at);
    return out;
}

TEST(XmlAhead, ProtectedValuesCountedAsTheyComeAndOtherFormsRefused) {
    using Scan = ProtectedCount::Scan;
    struct Case {
        std::string_view doc;
        Scan scan;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {R"(<Value Protected="True">QUJD</Value><Value Protected="True">QQ==</Value>)", Scan::Done, 4},
        {R"(<Value Protected="True"/><Value Protected='True'></Value><Value Protected="False">QUJD</Value>)", Scan::Done, 0},
        // Not a protected value: another attribute, another element, text.
        {R"(<Value XProtected="True">QUJD</Value><Key Protected="True">QUJD</Key><Value>a Protected="True">QUJD</Value>)",
         Scan::Done, 0},
        {R"(<Value Protected="true">QUJD</Value>)", Scan::Unknown, 0},
        {R"(<Value Protected="True">QU JD</Value>)", Scan::Unknown, 0},
        {R"(<Value Protected="True">QUJD<!-- x --></Value>)", Scan::Unknown, 0},
        {R"(<Value Protected="True" X="1">QUJD</Value>)", Scan::Unknown, 0},
        {R"(<Value Protected="True">QUJD</Val)", Scan::More, 0},
    };
    for (const Case& c : cases) {
        ProtectedCount count;
        EXPECT_EQ(count.scan(c.doc, c.doc.size(), true), c.scan) << c.doc;
        EXPECT_EQ(count.bytes(), c.bytes) << c.doc;
    }
    // Scanned as the document comes, in pieces that cut values anywhere.
    const std::string doc = R"(<a><Value Protected="True">QUJDRA==</Value><Value Protected="True">QUI=</Value></a>)";
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
        ProtectedCount count;
        EXPECT_EQ(count.scan(std::string_view(doc).substr(0, cut), doc.size()), Scan::More) << cut;
        EXPECT_EQ(count.scan(doc, doc.size(), true), Scan::Done) << cut;
        EXPECT_EQ(count.bytes(), 6u) << cut;
    }
}

TEST(XmlAhead, InnerStreamMovedOnMatchesOneUsedInOrder) {
    for (const InnerCipher cipher : {InnerCipher::Salsa20, InnerCipher::ChaCha20}) {
        auto in_order = make_inner_stream(cipher, kInnerKey);
        Bytes all(300, 0);
        in_order->apply(all);
        EXPECT_EQ(in_order->position(), 300u);
        for (const std::size_t at : {0, 1, 63, 64, 65, 200}) {
            auto moved = make_inner_stream(cipher, kInnerKey);
            moved->seek(at);
            Bytes part(100, 0);
            moved->apply(part);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + static_cast<std::ptrdiff_t>(at)))
                << static_cast<int>(cipher) << " at " << at;
            EXPECT_EQ(moved->position(), at + 100);
        }
    }
}

// Every group's start tag as the split, in a document that arrives in steps of every size: the
// same model as one reading, with the helper's part taken (it read past the split
// and nothing had to be read again).
TEST(XmlAhead, EverySplitReadsAsOnePart) {
    const Database db = sample(3, 3);
    const std::string xml = document(db);
    const Database one = read_in_one(xml);
    ASSERT_TRUE(one == db);
    const auto splits = split_tags(xml);
    ASSERT_GT(splits.size(), 10u);
    for (const std::size_t step : {std::size_t{4096}, std::size_t{97}, std::size_t{1}}) {
        for (const std::size_t at : splits) {
            SCOPED_TRACE(fmt::format("split at {} of {}, step {}", at, xml.size(), step));
            const TwoParts two = read_in_two(xml, at, step);
            ASSERT_TRUE(two.db) << two.db.error().detail;
            EXPECT_FALSE(two.read_again);
            EXPECT_GT(two.helper_reached, std::max(at, std::min(step, xml.size())) + kSplitTag.size());
            EXPECT_TRUE(*two.db == one);
        }
    }
}

// A document where a guess fails, or that fails once the helper has read part of it, is to be
// read again: a split tag in a comment or in an element the model does not know, a protected
// value only the count sees, damage on either side of the split. One with no split where it is
// looked for reads in one part.
TEST(XmlAhead, FailedGuessesAskForTheDocumentAgain) {
    const std::string xml = document(sample(4, 2));
    const std::size_t from = xml.size() / 2;
    const std::size_t split = xml.find(kSplitTag, from);
    ASSERT_NE(split, std::string::npos);
    const std::size_t entry_end = xml.find("</Entry>", xml.rfind("<Entry>", split)) + 8;
    const auto with = [&](std::size_t at, std::string_view text) {
        std::string s = xml;
        s.insert(at, text);
        return s;
    };
    std::string damaged_after = xml;
    damaged_after.replace(damaged_after.find("</Value>", split), 8, "</Valeu>");
    std::string damaged_before = xml;
    damaged_before.replace(damaged_before.find("</Value>", from / 2), 8, "</Valeu>");
    struct Case {
        const char* name;
        std::string doc;
        std::size_t from;
        bool read_again;  // or, when false, read as in one part
    };
    // Damage before the split fails the read before the helper chooses it, or after.
    const Case cases[] = {
        {"split tag in a comment", with(entry_end, "<!-- <Group> -->"), from, true},
        {"split tag in an unknown element", with(entry_end, "<Future><Group></Group></Future>"), from, true},
        {"protected value in a comment", with(xml.find("<Group>"), R"(<!-- <Value Protected="True">QUJD</Value> -->)"),
         from, true},
        {"damage after the split", damaged_after, from, true},
        {"damage before the split", damaged_before, from, false},
        {"no split after where it is looked for", xml, xml.size() - 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TwoParts two = read_in_two(c.doc, c.from, 4096);
        EXPECT_TRUE(two.read_again || !c.read_again);
        if (two.read_again) continue;
        Database one;
        auto r = read_xml(std::span(reinterpret_cast<const std::uint8_t*>(c.doc.data()), c.doc.size()), *chacha(), {}, one);
        ASSERT_EQ(two.db.has_value(), r.has_value());
        if (r) {
            EXPECT_TRUE(*two.db == one);
        } else {
            EXPECT_EQ(two.db.error().detail, r.error().detail);
        }
    }
}

// The document of a file read as a small one is: inflated whole, then read in one part.
Result<Database> read_whole(std::span<const std::uint8_t> file, const CompositeKey& key) {
    auto p = open_payload(file, key);
    if (!p) return std::unexpected(p.error());
    Database db;
    db.format = p->format;
    db.binaries = std::move(p->binaries);
    auto stream = make_inner_stream(p->inner, p->inner_key);
    if (auto r = read_xml_in_place(p->xml_in_place(), *stream, {}, db); !r) return std::unexpected(r.error());
    return db;
}

// Through the whole file, a vault large enough to be read in two parts reads as it does in one:
// intact, where a guess fails and it is read again, and damaged on either side of the split (the
// same error). Both ways to two parts: read while it is inflated, and inflated whole first.
TEST(XmlAhead, LargeVaultsReadAsInOnePart) {
    CompositeKey key;
    key.set_password(test::bytes_of("pw"));
    struct Size {
        const char* name;
        int groups;
        std::size_t least, below;  // the document's size
        int split_sixths;          // where a split is looked for first, in sixths of the document
    };
    const Size sizes[] = {
        {"read while inflated", 56, InflateAhead::kMinContent, SIZE_MAX, 3},
        {"inflated whole", 6, kTwoPartsFrom, InflateAhead::kMinContent, 4},
    };
    const Size* size = nullptr;
    struct Case {
        const char* name;
        std::function<void(std::string&)> alter;
    };
    const auto after_entry = [](std::string& xml, std::size_t from, std::string_view text) {
        xml.insert(xml.find("</Entry>", from) + 8, text);
    };
    const Case cases[] = {
        {"intact", [](std::string&) {}},
        {"split tag in a comment",
         [&](std::string& x) { after_entry(x, x.size() / 6 * size->split_sixths, "<!-- <Group> -->"); }},
        {"protected value in a comment",
         [&](std::string& x) { after_entry(x, x.size() / 4, R"(<!-- <Value Protected="True">QUJD</Value> -->)"); }},
        {"damage after the split", [](std::string& x) { x.replace(x.find("</Value>", x.size() * 3 / 4), 8, "</Valeu>"); }},
        {"damage before the split", [](std::string& x) { x.replace(x.find("</Value>", x.size() / 4), 8, "</Valeu>"); }},
    };
    for (const Size& s : sizes) {
        size = &s;
        SCOPED_TRACE(s.name);
        Database db = sample(s.groups, 40);
        db.format.kdf = {KdfKind::AesKdf, 100, 0, 0, 0, 0};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto file = seal_payload(db.format, {}, key, [&](InnerStream& stream, PageBuffer& out) -> Result<void> {
                PageBuffer whole;
                if (auto r = write_xml(db, stream, whole); !r) return r;
                std::string xml(whole.bytes().begin(), whole.bytes().end());
                c.alter(xml);
                EXPECT_GE(xml.size(), s.least);
                EXPECT_LT(xml.size(), s.below);
                out.append(xml.data(), xml.size());
                return {};
            });
            ASSERT_TRUE(file) << file.error().detail;
            FileInput in(*file);
            auto payload = open_payload(in, key, nullptr, true);
            ASSERT_TRUE(payload);
            EXPECT_TRUE(payload->arriving || payload->retained.size() > 0);
            auto two = read_database(*file, key);
            auto one = read_whole(*file, key);
            ASSERT_EQ(two.has_value(), one.has_value()) << (two ? one.error() : two.error()).detail;
            if (one) {
                EXPECT_TRUE(two->root == one->root);
                EXPECT_TRUE(two->root == db.root);
            } else {
                EXPECT_EQ(two.error().detail, one.error().detail);
            }
        }
    }
}

}  // namespace
}  // namespace kdbx
