import type { Messages } from "../i18n";

export function Footer({ t, version }: { t: Messages; version: string }) {
  return (
    <footer className="app-footer">
      <span>{t.originalsSafe}</span>
      <span>Tarnwick {version}</span>
    </footer>
  );
}
