#pragma once
// Control arrays: controls of one kind that share a name and a handler. Each
// element knows its index; the window connects one handler to all elements
// and passes it the index of the element that raised the event.
#include <map>

class QWidget;

namespace rvq {

// One element of a control array: a control of kind Base that knows its
// index. The tag gives every array a class of its own.
template <class Base, class Tag>
class ControlArrayElement : public Base {
 public:
  ControlArrayElement(int index, QWidget* parent) : Base(parent), index_(index) {}
  int index() const { return index_; }

 private:
  int index_;
};

// A control array whose indexes need not be contiguous. a(i) is nullptr
// for an index the array does not have.
template <class T>
class ControlArray {
 public:
  T* operator()(int index) const {
    auto it = elements_.find(index);
    return it == elements_.end() ? nullptr : it->second;
  }
  void add(T* element) { elements_[element->index()] = element; }
  const std::map<int, T*>& elements() const { return elements_; }

 private:
  std::map<int, T*> elements_;
};

}  // namespace rvq
