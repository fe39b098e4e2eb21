// The table of section pages (see SectionPages.h). A section screen that lands puts its page's
// builder in its line, for example
//     case DatabaseSection::mathChannels: return new MathChannelsPage(ctx);
#include "ZavoraUI/database/SectionPages.h"

#include "ZavoraUI/database/channels/MathChannelsPage.h"

namespace zavora {

QWidget* buildSectionPage(DatabaseSection section, const SectionPageContext& ctx) {
    switch (section) {
        case DatabaseSection::sessions:
            return nullptr;  // the sessions screen is the pane's own
        case DatabaseSection::drivers:
        case DatabaseSection::tracks:
        case DatabaseSection::championships:
            return nullptr;
        case DatabaseSection::mathChannels:
            return new MathChannelsPage(ctx);
    }
    return nullptr;
}

}  // namespace zavora
