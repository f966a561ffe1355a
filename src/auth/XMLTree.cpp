// Walking the element nodes of an XML tree.
#include "auth/XMLTree.h"

namespace zavro {

void XMLTreeNode::appendChild(const std::shared_ptr<XMLTreeNode>& parent, std::shared_ptr<XMLTreeNode> child) {
  // The back link is weak and is set before the child is moved into the list, so the parent alone
  // keeps the child alive.
  child->parent = parent;
  parent->children.push_back(std::move(child));
}

std::shared_ptr<XMLTreeNode> firstChildElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node) {
  if (!node) {
    return nullptr;
  }
  for (const auto& child : node->children) {
    if (child->kind == XMLTreeNode::Kind::Element) {
      return child;
    }
  }
  return nullptr;
}

std::shared_ptr<XMLTreeNode> nextSiblingElementOfXMLTree(const std::shared_ptr<XMLTreeNode>& node) {
  if (!node) {
    return nullptr;
  }
  // A freed or missing parent leaves no siblings to walk, so the result is null.
  auto parent = node->parent.lock();
  if (!parent) {
    return nullptr;
  }
  // Nodes are matched by pointer identity; `seen` turns on only after `node` itself, so neither it
  // nor any earlier sibling is returned.
  bool seen = false;
  for (const auto& sibling : parent->children) {
    if (seen && sibling->kind == XMLTreeNode::Kind::Element) {
      return sibling;
    }
    if (sibling == node) {
      seen = true;
    }
  }
  return nullptr;
}

}  // namespace zavro
