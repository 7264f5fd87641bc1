// What the stage gives each screen's view: the key of the screen that is shown. Every view stays
// mounted for the life of the page, so that its state outlives a visit, and draws only while its
// own screen is shown (the compression screen's parts, which exist on every screen, aside).
export interface ScreenViewProps {
  screen: string;
}
