// A check of XML texts from the network before they reach the stack's parser.
#ifndef LIBS_RENDER_XML_CHECK_H
#define LIBS_RENDER_XML_CHECK_H

namespace render {

// Whether text is one element with nothing but white space, comments, a
// document type and processing instructions around it. The stack's parser
// keeps part of its tree for good when text follows the root element, so
// such texts never reach it; whether the rest is well-formed is still for
// the parser to say.
bool XmlSingleRoot(const char *text);

}  // namespace render

#endif
