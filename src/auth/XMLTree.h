// A small XML tree for gateways that answer with XML information blocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zavro {

// A node of a tree that a subclass of AuthenticatorBase builds from a page (parseXMLInfoFromResponse).
// Parents own their children; a child knows its parent weakly, so a tree is freed with its root.
struct XMLTreeNode {
  enum class Kind { Element, Text, Comment };

  Kind kind = Kind::Element;
  std::string name;  // elements
  std::string text;  // text and comments
  std::vector<std::shared_ptr<XMLTreeNode>> children;
  std::weak_ptr<XMLTreeNode> parent;

  // Appends `child` and makes this node its parent.
  static void appendChild(const std::shared_ptr<XMLTreeNode>& parent, std::shared_ptr<XMLTreeNode> child);
};

// The first child of `node` that is an element; null when none (or no node).
std::shared_ptr<XMLTreeNode> firstChildElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node);
// The next sibling of `node` that is an element; null when none (or no node, or no parent).
std::shared_ptr<XMLTreeNode> nextSiblingElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node);

}  // namespace zavro
