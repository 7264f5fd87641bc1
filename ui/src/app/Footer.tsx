import { useT } from "../i18n";
import { useVersion } from "../state/PageState";

export function Footer() {
  const t = useT();
  const { version } = useVersion();
  return (
    <footer className="app-footer">
      <span>{t("originalsSafe")}</span>
      <span>{t("footerVersion", version)}</span>
    </footer>
  );
}
