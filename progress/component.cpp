// Ownership of components: the owner destroys what it owns, last inserted first.
#include "progress/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : pOwner(owner) {
  if (pOwner) pOwner->vOwned.push_back(this);
}

TComponent::~TComponent() {
  while (!vOwned.empty()) {
    TComponent* owned = vOwned.back();
    owned->pOwner = nullptr;  // it must not take itself out of the list being emptied
    vOwned.pop_back();
    delete owned;
  }
  if (pOwner) {
    auto& list = pOwner->vOwned;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}
