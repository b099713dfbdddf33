#pragma once

namespace tamsel {

// Before the application object. The browser engine of the customer-service
// pages loads only when one of them first opens, and then needs the views'
// graphics contexts shared from the start. Chromium refuses to run as root
// with its sandbox, so a root process (containers, CI) runs it without.
void prepareWebEngine();

}  // namespace tamsel
