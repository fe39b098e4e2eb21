// Placeholder until the bridge caller lands.
#pragma once
