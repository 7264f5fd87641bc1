import { Globe, Lock } from "lucide-react";
import type { Locale, Messages } from "../i18n";

interface Props {
  t: Messages;
  locale: Locale;
  onLocale: (locale: Locale) => void;
}

export function TopBar({ t, locale, onLocale }: Props) {
  return (
    <header className="topbar">
      <div className="topbar-title">
        <h1>{t.compressPdfs}</h1>
        <p>
          <Lock size={13} aria-hidden="true" />
          {t.filesStayLocal}
        </p>
      </div>
      <label className="locale-control">
        <Globe size={14} aria-hidden="true" />
        <select aria-label={t.language} value={locale} onChange={(event) => onLocale(event.target.value as Locale)}>
          <option value="zh-CN">简体中文</option>
          <option value="en">English</option>
        </select>
      </label>
    </header>
  );
}
