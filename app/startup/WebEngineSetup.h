#pragma once

namespace tamsel {

// Before the application object: the browser engine of the customer-service
// pages shares the views' graphics context. Chromium refuses to run as root
// with its sandbox, so a root process (containers, CI) runs it without.
void prepareWebEngine();

}  // namespace tamsel
