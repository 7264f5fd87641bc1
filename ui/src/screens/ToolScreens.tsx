// The tool screen of the moment (merge, split, organise, convert or privacy); nothing on the
// other screens.
import type { OrganizerState } from "../state/organizer";
import type { ToolScreensState } from "../state/toolScreens";
import { ConvertScreen } from "./ConvertScreen";
import { MergeScreen } from "./MergeScreen";
import { OrganizeScreen } from "./OrganizeScreen";
import { PrivacyScreen } from "./PrivacyScreen";
import { SplitScreen } from "./SplitScreen";
import type { ToolScreenProps } from "./toolScreenProps";

interface Props extends ToolScreenProps {
  screen: string;
  screens: ToolScreensState;
  organizer: OrganizerState;
}

export function ToolScreens({ screen, screens, organizer, ...shared }: Props) {
  switch (screen) {
    case "privacy":
      return <PrivacyScreen {...shared} screens={screens} />;
    case "convert":
      return <ConvertScreen {...shared} screens={screens} />;
    case "merge":
      return <MergeScreen {...shared} screens={screens} />;
    case "split":
      return <SplitScreen {...shared} screens={screens} />;
    case "organize":
      return <OrganizeScreen {...shared} organizer={organizer} />;
    default:
      return null;
  }
}
