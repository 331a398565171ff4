#include "kdbx/xml_pull.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kdbx {
namespace {

// Every event of a document as text: kind, name, text, attributes, depth and offset, and for
// an error its message. `chunk` 0 reads the document whole; otherwise it arrives `chunk`
// bytes at a time, the first of them present at the start. With `leaves`, leaves are taken
// where they can be, as the document reader takes them.
std::string events(std::string doc, std::size_t chunk, bool leaves) {
    std::span<std::uint8_t> all(reinterpret_cast<std::uint8_t*>(doc.data()), doc.size());
    XmlPull::More more;
    std::size_t asked = 0;
    if (chunk) {
        more = [&](std::size_t have) {
            ++asked;
            return std::min(all.size(), have + chunk);
        };
    }
    XmlPull pull(chunk ? all.first(std::min(chunk, all.size())) : all, more);
    std::string out;
    for (int guard = 0; guard < 10000; ++guard) {
        using E = XmlPull::Event;
        const E e = pull.next();
        out += fmt::format("{}@{}/{}", static_cast<int>(e), pull.offset(), pull.depth());
        if (e == E::Start) {
            out += fmt::format(" <{}", pull.name());
            for (const auto& a : pull.attributes()) out += fmt::format(" {}={}", a.name, a.value);
            std::string_view leaf;
            switch (leaves ? pull.leaf_text(leaf) : XmlPull::Leaf::NotLeaf) {
            case XmlPull::Leaf::Taken:
                out += fmt::format(" leaf[{}]@{}", leaf, pull.offset());
                break;
            case XmlPull::Leaf::Error:
                out += fmt::format(" leaf error {}@{}", pull.error(), pull.offset());
                return out;
            case XmlPull::Leaf::NotLeaf:
                break;
            }
        } else if (e == E::End) {
            out += fmt::format(" </{}", pull.name());
        } else if (e == E::Text || e == E::CData) {
            out += fmt::format(" [{}]", pull.text());
        } else {
            out += fmt::format(" {}", pull.error());
            break;
        }
        out += '\n';
    }
    if (chunk == 1 && doc.size() > 1) {
        EXPECT_GT(asked, 0u);
    }
    return out;
}

// A document read as it arrives, in pieces of any size, gives exactly the events of the
// whole document: at every place where a piece can end (inside names, references, line ends,
// markup, the byte order mark) and for documents that are damaged at their end.
TEST(XmlPull, ArrivingInPiecesReadsAsTheWholeDocument) {
    const std::string cases[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><a x=\"1 &amp; 2\" y='&#x41;&#66;&lt;'><b>text</b><c/></a>",
        "<KeePassFile>\r\n  <Root>\r\n    <Name>A&amp;B&#x1F600;&#0000000000000065;&unknown; &#xZZ;</Name>"
        "<Notes>line\r\nline\rline\n</Notes><Empty></Empty><Spaces>   </Spaces>\r\n  </Root>\r\n</KeePassFile>\r\n",
        "<a><!-- a comment -- with dashes --><?pi some > data?><![CDATA[x]]y]]>z]]>  <![CDATA[]]>"
        "<b\t\r\nz = \"v\r\nw\t\"\n/></a>",
        "<a>one<b/>two<![CDATA[three]]>four</a>",
        "<a v=\"<not a tag> ' inside\" w='\"'>&lt;&gt;&amp;&quot;&apos;&am;&#;</a>",
        "<a><b>x</b   ><c>y</c\n></a>",
        "<a><b>unclosed</a>",
        "<a attr=\"open>text</a>",
        "<a><![CDATA[never closed</a>",
        "<a><!-- never closed",
        "<a><?pi never closed",
        "<a>text &#x41",
        "<a>text &am",
        "<a>text\r",
        "<a></a><!DOCTYPE x>",
        "<a></a>trailing text <!-- c --> ",
        "<a><b>x</bb></a>",
        "<a><b>x</b",
        std::string("<a>nul\0here</a>", 15),
        "<a>\xEF\xBB",
        "",
        "   ",
    };
    for (const auto& doc : cases) {
        SCOPED_TRACE(doc);
        for (const bool leaves : {true, false}) {
            const std::string whole = events(doc, 0, leaves);
            for (const std::size_t chunk : {1, 2, 3, 5, 7, 16, 17, 64}) {
                ASSERT_EQ(events(doc, chunk, leaves), whole) << "in pieces of " << chunk << (leaves ? ", leaves" : "");
            }
        }
    }
}

}  // namespace
}  // namespace kdbx
