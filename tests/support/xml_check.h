// Whether a document is well-formed XML 1.0 with well-formed namespaces, as libxml2 reads it (the
// parser under pykeepass): characters, names, attributes and prefixes included. No network, no
// entities beyond the predefined ones.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// Nothing when the document is well-formed; otherwise libxml2's message and line. Documents
// nested deeper than libxml2 reads (2,048 levels) give "too deep".
inline std::optional<std::string> xml_problem(std::string_view doc) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return "libxml2 has no memory";
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    std::optional<std::string> problem;
    if (!parsed || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        const std::string message = e && e->message ? e->message : "not well-formed";
        problem = message.find("Excessive depth") != std::string::npos
                      ? std::string("too deep")
                      : "line " + std::to_string(e ? e->line : 0) + ": " + message;
    }
    if (parsed) xmlFreeDoc(parsed);
    xmlFreeParserCtxt(ctxt);
    return problem;
}

}  // namespace test_support
