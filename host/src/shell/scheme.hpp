// The private scheme (kestrova://localhost): GET requests are the web interface's files from the asset table, POST
// requests are calls of the command bridge. A call must carry the start's key in its key header, which only the
// injected transport script of top frames sets (a foreign frame's no-cors request cannot even send such a header);
// any other POST is refused like a script message without the key. The request object is referenced and released
// on the main thread only, whichever thread answers the call.
#pragma once

#include "shell/calls.hpp"
#include "shell/context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace kestrova::shell {

class PrivateScheme {
 public:
  PrivateScheme(const assets::AssetTable& assets, CallTarget& target) : assets_(assets), target_(target) {}
  // Registers the scheme on `context` (as a secure one); this object must outlive the context.
  void serve(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, void* self);
  void answer_call(WebKitURISchemeRequest* request);

  const assets::AssetTable& assets_;
  CallTarget& target_;
};

}  // namespace kestrova::shell
