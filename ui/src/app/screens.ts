// The page's screens, in the order of the side rail: the one list that the rail, the stage and
// the tests read. Each entry names its rail texts in the message table, its icon and its view.
import {
  FileDown,
  FileText,
  Grid2x2,
  Info,
  Merge,
  Scissors,
  ShieldCheck,
  type LucideIcon,
} from "lucide-react";
import type { ComponentType } from "react";
import { AboutScreen } from "../features/about/AboutScreen";
import { CompressScreen } from "../features/compress/CompressScreen";
import { ConvertScreen } from "../features/convert/ConvertScreen";
import { MergeScreen } from "../features/merge/MergeScreen";
import { OrganizeScreen } from "../features/organize/OrganizeScreen";
import { PrivacyScreen } from "../features/privacy/PrivacyScreen";
import { SplitScreen } from "../features/split/SplitScreen";
import type { TextKey } from "../i18n";
import type { ScreenId, ScreenViewProps } from "../lib/screen";

export type { ScreenId };

export interface ScreenEntry {
  id: ScreenId;
  label: TextKey;
  // A second, smaller line under the label.
  second?: TextKey;
  icon: LucideIcon;
  View: ComponentType<ScreenViewProps>;
}

export const SCREENS = [
  { id: "compress", label: "compressPdfs", second: "reducePdfSize", icon: FileDown, View: CompressScreen },
  { id: "merge", label: "mergePdf", icon: Merge, View: MergeScreen },
  { id: "split", label: "splitPdf", icon: Scissors, View: SplitScreen },
  { id: "organize", label: "organizePages", icon: Grid2x2, View: OrganizeScreen },
  { id: "convert", label: "imagesToPdfEntry", icon: FileText, View: ConvertScreen },
  { id: "privacy", label: "privacyCleanup", icon: ShieldCheck, View: PrivacyScreen },
  { id: "about", label: "aboutEntry", icon: Info, View: AboutScreen },
] as const satisfies readonly ScreenEntry[];

// Every screen id has its entry in the rail: the build fails on an id without one.
type WithoutEntry = Exclude<ScreenId, (typeof SCREENS)[number]["id"]>;
const everyIdHasAnEntry: [WithoutEntry] extends [never] ? true : WithoutEntry = true;
void everyIdHasAnEntry;

// The screen shown when the page starts, whose parts exist on every screen (the screen hides
// them on the others, so that the queue and a running batch go on).
export const HOME: ScreenId = "compress";

// The order of the views in the stage: the home screen's parts last, so that on another screen
// that screen's own controls come first in the document.
export const STAGE_ORDER: readonly ScreenEntry[] = [
  ...SCREENS.filter((entry) => entry.id !== HOME),
  ...SCREENS.filter((entry) => entry.id === HOME),
];
