// The page's screens by id, and what the stage gives each screen's view: the id of the screen
// that is shown. Every view stays mounted for the life of the page, so that its state outlives a
// visit, and draws only while its own screen is shown (the compression screen's parts, which
// exist on every screen, are hidden by that screen itself on the others). The screens' list,
// in the order of the side rail, is SCREENS in app/screens.ts, which has an entry for every id.
export type ScreenId = "compress" | "merge" | "split" | "organize" | "convert" | "privacy" | "about";

export interface ScreenViewProps {
  screen: ScreenId;
}
