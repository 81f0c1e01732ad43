// The toolkit headers every platform source needs. Precompiled once for the
// Infrastructure and Interface layers: each of them costs seconds per translation unit.
#pragma once

#include <gtkmm.h>
#include <webkit/webkit.h>
#include <vte/vte.h>
#include <libsecret/secret.h>
#include <libsoup/soup.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
