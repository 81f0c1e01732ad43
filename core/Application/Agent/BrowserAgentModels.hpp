#pragma once

// Every JSON wire type of the agent protocol, one family per header.

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Application/Agent/BrowserAgentBrowserState.hpp"
#include "Application/Agent/BrowserAgentCapabilities.hpp"
#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentInspection.hpp"
#include "Application/Agent/BrowserAgentObservation.hpp"
#include "Application/Agent/BrowserAgentPageModels.hpp"
