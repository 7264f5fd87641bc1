import { Globe, Lock } from "lucide-react";
import { useLocale, type Locale } from "../i18n";

export function TopBar() {
  const { t, locale, chooseLocale } = useLocale();
  return (
    <header className="topbar">
      <div className="topbar-title">
        <h1>{t("compressPdfs")}</h1>
        <p>
          <Lock size={13} aria-hidden="true" />
          {t("filesStayLocal")}
        </p>
      </div>
      <label className="locale-control">
        <Globe size={14} aria-hidden="true" />
        <select
          aria-label={t("language")}
          value={locale}
          onChange={(event) => chooseLocale(event.target.value as Locale)}
        >
          <option value="zh-CN">{t("chineseLanguage")}</option>
          <option value="en">{t("englishLanguage")}</option>
        </select>
      </label>
    </header>
  );
}
