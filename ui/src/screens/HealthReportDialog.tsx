// The password health report of the open vault: score, counts by kind of problem, and the
// entries with problems. The application does the analysis; this dialog asks for it once.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, backendClient } from "../backend/client";
import type { HealthIssue, HealthItem, HealthReport } from "../backend/types";
import { Avatar } from "../components/Avatar";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { useTranslate } from "../i18n/LanguageProvider";
import type { TextKey } from "../i18n/i18n";
import { rowPlacement, useWindowedList } from "./windowedList";
import "../styles/ui-workspace.css";

export const healthIssueLabels: Record<HealthIssue, TextKey> = {
  empty: "health.empty",
  weak: "health.weak",
  reused: "health.reused",
  expired: "health.expired",
  old: "health.old",
};

/** The order of the filter chips, whatever the counts. */
const CHIP_ORDER: HealthIssue[] = ["weak", "reused", "old", "expired", "empty"];

export function scoreClass(score: number): "good" | "mid" | "bad" {
  return score >= 80 ? "good" : score >= 50 ? "mid" : "bad";
}

/** The small line under an item's title: user name, else address, else the group path. */
function itemSubline(item: HealthItem): string {
  const e = item.entry;
  return e.username || e.url || e.groupPath.join(" / ");
}

export interface HealthReportDialogProps {
  onClose: () => void;
  onOpen: (entryId: string) => void;
}

export function HealthReportDialog({ onClose, onOpen }: HealthReportDialogProps) {
  const t = useTranslate();
  const [report, setReport] = useState<HealthReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<HealthIssue | null>(null);

  useEffect(() => {
    let current = true;
    backendClient.health().then(
      (r) => current && setReport(r),
      (err) => current && setError(errorText(err)),
    );
    return () => {
      current = false;
    };
  }, []);

  const shown = useMemo(
    () => (report === null ? null : filter === null ? report.items : report.items.filter((i) => i.issues.includes(filter))),
    [report, filter],
  );

  const chip = (issue: HealthIssue | null, label: string, count: number) => (
    <button key={issue ?? "all"} type="button" className={filter === issue ? "chip on" : "chip"} onClick={() => setFilter(issue)}>
      {label} · {count}
    </button>
  );

  const tagText = (item: HealthItem, issue: HealthIssue) =>
    issue === "reused" ? t("health.reusedTimes", { n: item.reusedWith + 1 }) : t(healthIssueLabels[issue]);

  let body;
  if (error !== null) {
    body = (
      <div className="error" role="alert">
        {error}
      </div>
    );
  } else if (report === null) {
    body = <p className="muted">{t("health.analysing")}</p>;
  } else {
    const items = shown ?? [];
    body = (
      <>
        <div className="health-top">
          <div className={`score ${scoreClass(report.score)}`} role="img" aria-label={t("health.scoreAria", { score: report.score })}>
            <b>{report.score}</b>
            <small>/100</small>
          </div>
          <div>
            <b>
              {report.items.length === 0
                ? t("health.allGood")
                : t("health.needAttention", { n: report.items.length, total: report.total })}
            </b>
            <p className="muted health-note">{t("health.localNote")}</p>
          </div>
        </div>
        <div className="chips health-chips" role="group" aria-label={t("health.filter")}>
          {chip(null, t("health.all"), report.items.length)}
          {CHIP_ORDER.filter((issue) => report[issue] > 0).map((issue) => chip(issue, t(healthIssueLabels[issue]), report[issue]))}
        </div>
        <HealthList items={items} label={t("health.listLabel")} tagText={tagText} onOpen={onOpen} />
      </>
    );
  }

  return (
    <Modal wide title={t("health.title")} onClose={onClose}>
      {body}
    </Modal>
  );
}

interface HealthListProps {
  items: HealthItem[];
  label: string;
  tagText: (item: HealthItem, issue: HealthIssue) => string;
  onOpen: (entryId: string) => void;
}

/** The entries with problems; only the rows in view are drawn, each measured as it is drawn. */
function HealthList({ items, label, tagText, onOpen }: HealthListProps) {
  const t = useTranslate();
  const scrollRef = useRef<HTMLDivElement>(null);
  const list = useWindowedList({
    count: items.length,
    scrollElement: () => scrollRef.current,
    rowHeight: 58,
    keyOf: useCallback((i: number) => items[i].entry.id, [items]),
    gap: 2,
  });
  return (
    <div ref={scrollRef} className="health-list" role="group" aria-label={label}>
      <div style={list.bodyStyle}>
        {list.items.map(({ index, key, start }) => {
          const item = items[index];
          return (
            <button
              key={key}
              ref={list.measure}
              data-index={index}
              type="button"
              className="health-row"
              style={rowPlacement(start)}
              onClick={() => onOpen(item.entry.id)}
            >
              <Avatar title={item.entry.title} />
              <span className="t">
                <b>{item.entry.title || t("common.untitled")}</b>
                <small>{itemSubline(item)}</small>
              </span>
              <span className="health-tags">
                {item.issues.map((issue) => (
                  <span key={issue} className={`tag issue-${issue}`}>
                    {tagText(item, issue)}
                  </span>
                ))}
              </span>
              <Icon name="chevron" />
            </button>
          );
        })}
      </div>
    </div>
  );
}
