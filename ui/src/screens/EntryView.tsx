// placeholder: replaced on merge
import { useEffect, useState } from "react";
import { openExternalUrl, ui_backend_client } from "../backend/client";
import type { EntrySummary } from "../backend/types";
import { useTranslate } from "../i18n/LanguageProvider";

export interface EntryViewProps {
  id: string;
  version: number;
  onEdit: () => void;
  onChanged: (removed: boolean) => void;
}

export function EntryView({ id, version }: EntryViewProps) {
  const t = useTranslate();
  const [summary, setSummary] = useState<EntrySummary | null>(null);
  useEffect(() => {
    let current = true;
    ui_backend_client.entry(id).then(
      (d) => current && setSummary(d.summary),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [id, version]);
  return (
    <div className="entry-view">
      <h2>{summary?.title}</h2>
      {summary?.url && (
        <button type="button" className="btn" onClick={() => void openExternalUrl(summary.url)}>
          {t("view.openSite")}
        </button>
      )}
    </div>
  );
}
