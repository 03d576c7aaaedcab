/*
 * Turns layout XML into a control tree and passes window-wide settings to the manager. BuildLayout
 * walks the children of Window, sending fonts to the manager and building one root through
 * BuildControl, which calls itself for nested elements and asks MakeControl for each object. Trees
 * stay in unique_ptr until complete, so an early return frees what was built.
 */
#include "toolkit/layout_builder.h"

#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "toolkit/text_convert.h"
#include "toolkit/ui_controls.h"
#include "toolkit/ui_values.h"

namespace toolkit {

namespace {

// Names match by exact case, and the built-in ones win: the callback is asked only about the rest.
// Null means the element is skipped together with everything inside it.
CControlUI* MakeControl(const char* element, IDialogBuilderCallback* callback) {
  if (std::strcmp(element, "Control") == 0) return new CControlUI;
  if (std::strcmp(element, "Container") == 0) return new CContainerUI;
  if (std::strcmp(element, "VerticalLayout") == 0) return new CVerticalLayoutUI;
  if (std::strcmp(element, "HorizontalLayout") == 0) return new CHorizontalLayoutUI;
  if (std::strcmp(element, "Label") == 0) return new CLabelUI;
  if (std::strcmp(element, "Text") == 0) return new CTextUI;
  if (std::strcmp(element, "Button") == 0) return new CButtonUI;
  if (std::strcmp(element, "Progress") == 0) return new CProgressUI;
  return callback ? callback->CreateControl(element) : nullptr;
}

std::string Attribute(const pugi::xml_node& node, const char* name) {
  return Utf8ToAnsi(node.attribute(name).as_string());
}

std::unique_ptr<CControlUI> BuildControl(const pugi::xml_node& node,
                                         IDialogBuilderCallback* callback) {
  std::unique_ptr<CControlUI> control(MakeControl(node.name(), callback));
  if (!control) return nullptr;
  for (const pugi::xml_attribute& attribute : node.attributes())
    control->SetAttribute(attribute.name(), Utf8ToAnsi(attribute.value()).c_str());
  // Null when the control takes no children; its child elements are still built, then deleted at
  // the end of each pass.
  auto* container = static_cast<CContainerUI*>(control->GetInterface("Container"));
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    std::unique_ptr<CControlUI> item = BuildControl(child, callback);
    if (item && container) container->Add(item.release());
  }
  return control;
}

}  // namespace

CControlUI* BuildLayout(const std::string& xml, CPaintManagerUI* manager,
                        IDialogBuilderCallback* callback) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
    return nullptr;
  pugi::xml_node window = document.child("Window");
  if (!window) return nullptr;

  std::unique_ptr<CControlUI> root;
  for (const pugi::xml_node& child : window.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "Font") == 0) {
      UIFont font;
      font.face = Attribute(child, "name");
      font.size = child.attribute("size").as_int(12);
      font.bold = ParseBool(child.attribute("bold").as_string());
      font.italic = ParseBool(child.attribute("italic").as_string());
      // Fonts are added as they are met, even after the root, so a null return can leave some in
      // the manager.
      manager->AddFont(font);
    } else if (!root) {
      // An element that yields no control leaves root empty, so the next one is tried; once root
      // is set, later ones are ignored.
      root = BuildControl(child, callback);
    }
  }
  if (!root) return nullptr;

  // The indexing relies on ParseIntList giving at least the requested count, even for a missing
  // attribute, which reads as empty text.
  std::vector<int> size = ParseIntList(window.attribute("size").as_string(), 2);
  manager->SetInitSize(size[0], size[1]);
  std::vector<int> caption = ParseIntList(window.attribute("caption").as_string(), 4);
  manager->SetCaptionRect(RECT{caption[0], caption[1], caption[2], caption[3]});
  manager->SetTransparentBackground(ParseBool(window.attribute("bktrans").as_string()));
  return root.release();
}

}  // namespace toolkit
