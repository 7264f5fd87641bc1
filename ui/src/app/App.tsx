// The page: the shared state around the frame of side rail, top bar, main stage and footer. The
// stage holds every screen's view (screens.ts); each keeps its own state and draws while its
// screen is shown.
import { useState } from "react";
import { Notice } from "../components/Notice";
import { LocaleProvider } from "../i18n";
import { PageState, useQueueFiles } from "../state/PageState";
import { Footer } from "./Footer";
import { HOME, STAGE_ORDER, type ScreenId } from "./screens";
import { SideRail } from "./SideRail";
import { TopBar } from "./TopBar";
import "./frame.css";

export function App() {
  return (
    <LocaleProvider>
      <PageState>
        <Frame />
      </PageState>
    </LocaleProvider>
  );
}

function Frame() {
  const [screen, setScreen] = useState<ScreenId>(HOME);
  return (
    <div className="app-shell">
      <SideRail screen={screen} onNavigate={setScreen} />
      <TopBar />
      <Stage screen={screen} />
      <Footer />
      <Notice />
    </div>
  );
}

function Stage({ screen }: { screen: ScreenId }) {
  const hasFiles = useQueueFiles().files.length > 0;
  return (
    <main className={hasFiles ? "main-stage has-files" : "main-stage is-empty"}>
      {STAGE_ORDER.map(({ id, View }) => (
        <View key={id} screen={screen} />
      ))}
    </main>
  );
}
