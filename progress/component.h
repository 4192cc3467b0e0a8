// The component base of the progress dialog: an owner destroys the components it owns, so a host may hand its
// own component in and forget the dialog.
#pragma once

#include <vector>

#include "platform/export.h"

class VORNIX_API TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  [[nodiscard]] TComponent* Owner() const { return pOwner; }

 private:
  TComponent* pOwner;
  std::vector<TComponent*> vOwned;
};
