#pragma once

// Every JSON wire type of the agent protocol, one family per header.

#include "Application/BrowserAgentActivity.hpp"
#include "Application/BrowserAgentBrowserState.hpp"
#include "Application/BrowserAgentCapabilities.hpp"
#include "Application/BrowserAgentDiagnostics.hpp"
#include "Application/BrowserAgentEnvelope.hpp"
#include "Application/BrowserAgentInspection.hpp"
#include "Application/BrowserAgentObservation.hpp"
#include "Application/BrowserAgentPageModels.hpp"
