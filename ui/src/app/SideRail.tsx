import { FileDown, FileText, Grid2x2, Info, Merge, Scissors, ShieldCheck, type LucideIcon } from "lucide-react";
import { pick, type Locale, type Messages } from "../i18n";
import type { Screen } from "../App";

interface Entry {
  screen: Screen;
  icon: LucideIcon;
  text: (t: Messages, locale: Locale) => string;
  second?: (t: Messages) => string;
}

const ENTRIES: readonly Entry[] = [
  { screen: "compress", icon: FileDown, text: (t) => t.compressPdfs, second: (t) => t.reducePdfSize },
  { screen: "merge", icon: Merge, text: (t) => t.mergePdf },
  { screen: "split", icon: Scissors, text: (t) => t.splitPdf },
  { screen: "organize", icon: Grid2x2, text: (t) => t.organizePages },
  { screen: "convert", icon: FileText, text: (_, locale) => pick(locale, "Images to PDF", "图片转 PDF") },
  { screen: "privacy", icon: ShieldCheck, text: (_, locale) => pick(locale, "Privacy cleanup", "隐私清理") },
  { screen: "about", icon: Info, text: (_, locale) => pick(locale, "About & privacy", "关于与隐私") },
];

interface Props {
  t: Messages;
  locale: Locale;
  screen: Screen;
  version: string;
  onNavigate: (screen: Screen) => void;
}

export function SideRail({ t, locale, screen, version, onNavigate }: Props) {
  return (
    <aside className="side-rail">
      <div className="brand">
        <span className="brand-mark" aria-hidden="true">
          <FileDown size={19} />
        </span>
        <span className="brand-name">Tarnwick</span>
      </div>
      <div className="rail-label">{t.tools}</div>
      <nav className="rail-nav">
        {ENTRIES.map(({ screen: key, icon: Icon, text, second }) => (
          <button
            key={key}
            type="button"
            className={key === screen ? "nav-entry active" : "nav-entry"}
            aria-current={key === screen ? "page" : undefined}
            onClick={() => onNavigate(key)}
          >
            <Icon size={18} aria-hidden="true" />
            <span className="nav-text">
              <span className="nav-title">{text(t, locale)}</span>
              {second && <span className="nav-second">{second(t)}</span>}
            </span>
          </button>
        ))}
      </nav>
      <div className="rail-spacer" />
      <div className="rail-privacy">
        <ShieldCheck size={18} aria-hidden="true" />
        <span>
          <strong>{t.localProcessing}</strong>
          <small>{t.noUploadsShort}</small>
        </span>
      </div>
      <div className="rail-version">
        {pick(locale, "Version", "版本")} {version}
      </div>
    </aside>
  );
}
